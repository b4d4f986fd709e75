// Messages to named objects: (object name, method name, text) from any thread, delivered on the
// main thread between frames to the components of that object that accept the method. This is
// how a host activity and device plug-ins call into the game.
#pragma once

#include <string>

namespace nacre {

class Messages {
public:
    // Any thread.
    static void send(std::string objectName, std::string method, std::string text);
    // Main thread; the frame loop calls it once per frame. Returns how many were delivered.
    static size_t deliver();
    static void clear();
};

} // namespace nacre
