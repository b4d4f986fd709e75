// Pieces shared by the network thread and the blocking POST: libcurl set-up, reply header parsing,
// status texts. Internal to engine/web; keeps curl.h out of every header.
#pragma once

#include "engine/web/WebTransfer.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace nacre::curl {

// Thread-safe; the first call initialises libcurl for the process.
void globalInit();

// Options every transfer gets: protocols limited to HTTP(S) (redirects too), redirects followed,
// compressed replies accepted, no signals, the connect timeout.
void applyCommonOptions(void* easy, std::chrono::milliseconds connectTimeout, char* errorBuffer);

// The minimum rate (libcurl's low-speed limit; 0 turns it off) and the receive buffer size (0:
// libcurl's own).
void applyLimits(void* easy, uint32_t minimumRate, std::chrono::seconds window, size_t receiveBufferBytes);

// Adds one raw header line of a reply. A status line starts a new response (redirects, interim
// replies), so only the final response's headers remain.
void addHeaderLine(std::string_view line, HeaderList& headers, std::string& reasonPhrase);

// "<code> <reason phrase>", the standard phrase preferred over the server's own.
std::string statusText(long code, std::string_view serverPhrase);

// The text for a transfer that moved no byte for `idle`.
std::string stallText(std::chrono::milliseconds idle);

// The error of a finished easy transfer in our words where libcurl's are obscure (the minimum
// rate), else libcurl's.
std::string errorText(int code, const char* errorBuffer, uint32_t minimumRate, std::chrono::seconds window);

// The text for a body past `limit` bytes; `announced` is the size the reply gave, when it gave one.
std::string tooLargeText(uint64_t limit, uint64_t announced = 0);

// A header's value parsed as a decimal byte count; false when it is none.
bool parseByteCount(std::string_view text, uint64_t* value);

} // namespace nacre::curl
