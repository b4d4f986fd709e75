// The generic base of lazily created plain singletons: `class AssetPath : public Singleton<AssetPath>`.
// Main thread only; there is no lock, so two threads creating the instance at once are not provided for.
#pragma once

#include <memory>

namespace nacre {

template <class T>
class Singleton {
public:
    // Creates the instance with T's parameterless constructor if there is none.
    static std::shared_ptr<T> GetInstance()
    {
        CreateInstance();
        return s_instance;
    }
    static std::shared_ptr<T> Instance() { return GetInstance(); }
    static void CreateInstance()
    {
        if (!s_instance)
            s_instance = std::make_shared<T>();
    }
    // Forgets the instance; the next access creates a new one. Holders of the old one keep it.
    static void DestroyInstance() { s_instance.reset(); }

protected:
    Singleton() = default;

private:
    static inline std::shared_ptr<T> s_instance;
};

} // namespace nacre
