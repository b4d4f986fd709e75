// Pieces shared by the network thread and the blocking POST: libcurl set-up, reply header parsing,
// status texts. Internal to engine/web; keeps curl.h out of every header.
#pragma once

#include "engine/web/WebTransfer.h"

#include <string>
#include <string_view>

namespace nacre::curl {

// Thread-safe; the first call initialises libcurl for the process.
void globalInit();

// Options every transfer gets: protocols limited to HTTP(S) (redirects too), redirects followed,
// compressed replies accepted, no signals, the connect timeout.
void applyCommonOptions(void* easy, std::chrono::milliseconds connectTimeout, char* errorBuffer);

// Adds one raw header line of a reply. A status line starts a new response (redirects, interim
// replies), so only the final response's headers remain.
void addHeaderLine(std::string_view line, HeaderList& headers, std::string& reasonPhrase);

// "<code> <reason phrase>", the standard phrase preferred over the server's own.
std::string statusText(long code, std::string_view serverPhrase);

// The text for a transfer that moved no byte for `idle`.
std::string stallText(std::chrono::milliseconds idle);

} // namespace nacre::curl
