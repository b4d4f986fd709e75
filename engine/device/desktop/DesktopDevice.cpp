/*
 * Registers one desktop backend class for each device service in that service's slot, which stores
 * a function that makes it; nothing is constructed yet.
 */
#include "engine/device/desktop/DesktopDevice.h"

#include "engine/device/desktop/DesktopAdverts.h"
#include "engine/device/desktop/DesktopAnalytics.h"
#include "engine/device/desktop/DesktopComplianceKit.h"
#include "engine/device/desktop/DesktopHost.h"
#include "engine/device/desktop/DesktopHostActivity.h"
#include "engine/device/desktop/DesktopPermissions.h"

namespace nacre {

// Call it before the first get() of a service, which throws without a maker. An instance that
// already exists stays in place.
void installDesktopDevice()
{
    ServiceSlot<AdvertSdk>::install<DesktopAdverts>();
    ServiceSlot<Analytics>::install<DesktopAnalytics>();
    ServiceSlot<ComplianceKit>::install<DesktopComplianceKit>();
    ServiceSlot<HostActivity>::install<DesktopHostActivity>();
    ServiceSlot<Permissions>::install<DesktopPermissions>();
    ServiceSlot<DeviceHost>::install<DesktopHost>();
}

} // namespace nacre
