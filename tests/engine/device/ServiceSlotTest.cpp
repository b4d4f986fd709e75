// The slot of a device service: nothing is made that the program did not install.
#include "engine/device/ServiceSlot.h"

#include <gtest/gtest.h>

using namespace nacre;

namespace {

struct Gadget {
    static constexpr const char* kServiceName = "gadget";
    virtual ~Gadget() = default;
    virtual int made() const = 0;
};

int g_made = 0;
struct DesktopGadget : Gadget {
    DesktopGadget() : number(++g_made) {}
    int made() const override { return number; }
    int number;
};

} // namespace

TEST(ServiceSlotTest, NothingInstalledIsAnErrorNamingTheServiceAndAnInstalledBackendIsMadeOnFirstUse)
{
    try {
        ServiceSlot<Gadget>::get();
        FAIL() << "a backend came from nowhere";
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "No gadget is installed");
    }
    ServiceSlot<Gadget>::install<DesktopGadget>();
    EXPECT_EQ(g_made, 0);
    EXPECT_EQ(ServiceSlot<Gadget>::get().made(), 1);
    EXPECT_EQ(ServiceSlot<Gadget>::get().made(), 1); // kept
    ServiceSlot<Gadget>::set(nullptr);               // a fresh one on the next use
    EXPECT_EQ(ServiceSlot<Gadget>::get().made(), 2);
}
