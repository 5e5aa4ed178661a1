// The one symbol the wire's module exports; the application module looks it up by name.

#include "documents_wire/documents_wire_entry.h"

extern "C" __attribute__((visibility("default"))) const cloud::DocumentsWire* mivora_documents_wire()
{
    return &documents_wire::entry();
}
