// How much of the page the shell takes on: a message's length and nesting,
// and the calls that may wait for their answer.
#pragma once

#include <cstddef>

namespace tessmaren::shell {

// What a page message may cost before the shell reads it. The length is in
// UTF-16 code units, as the engine holds the text: room for a call of two
// 64 MiB texts.
inline constexpr std::size_t max_message_length = std::size_t{160} << 20;
// Deeper than any engine serialises arguments, shallow enough that a message
// of nothing but brackets cannot hold the parser for long.
inline constexpr std::size_t max_message_depth = std::size_t{1} << 18;
// Calls of one document that may wait for their answer at a time; the
// page-side script never sends more.
inline constexpr std::size_t max_calls_in_flight = 128;

}  // namespace tessmaren::shell
