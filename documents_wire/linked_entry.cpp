// Linked into programs built in one piece (tests, tools, mivora-service): they have the wire
// from their start and never look for its module.

#include "documents_wire/documents_wire_entry.h"

namespace {

const bool linked = [] {
    cloud::linkDocumentsWire(documents_wire::entry());
    return true;
}();

}  // namespace
