// The desktop as the device: installs the desktop stand-ins of every device service (adverts,
// analytics, the compliance kit, the host activity, permissions, the device host). Each is made
// on its first use, so it reads the app.json loaded by then.
#pragma once

namespace nacre {

void installDesktopDevice();

} // namespace nacre
