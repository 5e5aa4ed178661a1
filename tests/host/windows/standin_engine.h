#pragma once

// What the stand-in engine offers tests beyond the embedding interface. It records every
// call the host makes, one line each, and lets a test send calls on the host's channels as
// the application module would.

#include <cstddef>
#include <cstdint>

extern "C" {
// The recorded calls since the last clear, one per line ("create", "view 1280x720",
// "registrar NAME", "handler CHANNEL", "clear CHANNEL", "next-frame", "frame", "redraw",
// "fonts", "destroy").
__declspec(dllexport) const char* standin_engine_log();
__declspec(dllexport) void standin_engine_clear_log();
// Delivers a message on `channel` to the host's handler; returns the reply's size (0 = not
// implemented) and copies up to `capacity` bytes into `reply`, or -1 without a handler.
__declspec(dllexport) long long standin_engine_call(const char* channel, const std::uint8_t* message,
                                                    std::size_t size, std::uint8_t* reply, std::size_t capacity);
// Makes the engine's top-level hook answer `message` with `result` (0 = answer nothing).
__declspec(dllexport) void standin_engine_answer_message(std::uint32_t message, std::intptr_t result);
}

// Environment variables read by mivora_engine_create, for runs of the real executable:
//   STANDIN_ENGINE_FAIL=engine|view      the engine or its view cannot be made
//   STANDIN_ENGINE_REPORT=FILE           after the first frame, writes the arguments and the
//                                        updates channel's answer to FILE and closes the window
