// A bundle fetched by location: a plain file path, a file:// URL or an http(s):// URL. Reading and
// checking the bytes happen off the main thread; the request is done on the main thread, with
// either a bundle or an error text.
#pragma once

#include "engine/bundle/AssetBundle.h"
#include "engine/core/AsyncOperation.h"

#include <memory>
#include <string>

namespace nacre {

class WebRequest;

class BundleRequest : public AsyncOperation, public std::enable_shared_from_this<BundleRequest> {
    struct Key {};

public:
    // Started at once.
    static std::shared_ptr<BundleRequest> get(std::string url);
    // Started at once: `preferred` when a regular file is there, else `fallback`. When both are
    // local files the look happens with the read, off the main thread; url() names the one taken
    // once the request is done.
    static std::shared_ptr<BundleRequest> getFirstPresent(std::string preferred, std::string fallback);
    // A request refused before any read (a name that leaves its folder): done at once, with the
    // error.
    static std::shared_ptr<BundleRequest> refused(std::string url, std::string error);

    explicit BundleRequest(Key, std::string url) : m_url(std::move(url)) {}

    // Blocks until every local read started so far has handed its result to the main queue (the
    // request is still done only at the next drain). For tests and tools.
    static void waitIdle();

    const std::string& url() const { return m_url; }
    // Made by getFirstPresent and took its fallback (known once done).
    bool tookFallback() const { return m_tookFallback; }
    // Empty while in flight and on success.
    const std::string& error() const { return m_error; }
    // The bundle once done without error; null otherwise, and after dispose().
    AssetBundlePtr assetBundle() const { return m_disposed ? nullptr : m_bundle; }

    // Lets go of the bundle (without unloading it) and of a transfer in flight. A request disposed
    // before it is done is done at once, with an error.
    void dispose();
    bool isDisposed() const { return m_disposed; }

private:
    void start();
    void finish(AssetBundlePtr bundle, std::string error);

    std::string m_url;
    std::string m_fallback; // taken instead of m_url when no file is there
    std::string m_error;
    AssetBundlePtr m_bundle;
    std::shared_ptr<WebRequest> m_web;
    std::shared_ptr<AssetBundleRequest> m_parse;
    bool m_disposed = false;
    bool m_tookFallback = false;
};

using BundleRequestPtr = std::shared_ptr<BundleRequest>;

} // namespace nacre
