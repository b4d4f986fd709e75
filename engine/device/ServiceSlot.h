// The process-wide slot of one device service. The executable installs the backend it runs on
// (the desktop stand-ins, or a port's own) and tests set what they need; an interface never names
// a backend itself.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>

namespace nacre {

template <class Service>
class ServiceSlot {
public:
    using Maker = std::unique_ptr<Service> (*)();

    // Made on first use, so that a backend reads the application's configuration as it is by
    // then. Throws std::logic_error when nothing is installed.
    static Service& get()
    {
        if (!s_instance) {
            if (!s_maker)
                throw std::logic_error(std::string("No ") + Service::kServiceName + " is installed");
            s_instance = s_maker();
        }
        return *s_instance;
    }
    // Replaces the running backend; nullptr lets the next get() make a fresh one.
    static void set(std::unique_ptr<Service> service) { s_instance = std::move(service); }
    // What get() makes when nothing is set.
    template <class Backend>
    static void install()
    {
        s_maker = []() -> std::unique_ptr<Service> { return std::make_unique<Backend>(); };
    }

private:
    static inline std::unique_ptr<Service> s_instance;
    static inline Maker s_maker = nullptr;
};

} // namespace nacre
