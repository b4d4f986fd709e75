/*
 * Fetches a bundle either by a worker that opens a local file or by a web transfer followed by a
 * parse, and ends both ways in finish. The callbacks hold the request weakly and test isDone
 * first, so a result that arrives after dispose, or after the last owner let go, is dropped. The
 * request's fields are set outside the worker's job, which gets copies of the paths and posts its
 * result to the main thread.
 */
#include "engine/bundle/BundleRequest.h"

#include "engine/core/Files.h"
#include "engine/core/MainThread.h"
#include "engine/core/WorkerPool.h"
#include "engine/web/WebRequest.h"
#include "engine/web/WebTransport.h"

namespace nacre {

void BundleRequest::waitIdle() { WorkerPool::waitIdle(); }

std::shared_ptr<BundleRequest> BundleRequest::get(std::string url)
{
    auto request = std::make_shared<BundleRequest>(Key{}, std::move(url));
    request->start();
    return request;
}

std::shared_ptr<BundleRequest> BundleRequest::getFirstPresent(std::string preferred, std::string fallback)
{
    auto request = std::make_shared<BundleRequest>(Key{}, std::move(preferred));
    request->m_fallback = std::move(fallback);
    request->start();
    return request;
}

std::shared_ptr<BundleRequest> BundleRequest::refused(std::string url, std::string error)
{
    auto request = std::make_shared<BundleRequest>(Key{}, std::move(url));
    request->finish(nullptr, std::move(error));
    return request;
}

void BundleRequest::start()
{
    // Needs a shared owner, which the factories provide through make_shared. A strong pointer in
    // the web callbacks would form a cycle, since the request owns the transfer and the parse.
    std::weak_ptr<BundleRequest> weak = weak_from_this();
    // Local files skip the network thread: a worker opens and checks them in one go.
    std::string path = localFilePath(m_url);
    std::string fallbackPath;
    if (!m_fallback.empty()) {
        fallbackPath = localFilePath(m_fallback);
        // Either is no local file: the choice is made here, before the request starts.
        if (path.empty() || fallbackPath.empty()) {
            // Only a local path can be looked for, so a preferred web address gives way to the
            // fallback without being tried. Clearing m_fallback afterwards tells the code below
            // that the choice is settled.
            if (path.empty() || !isRegularFile(path)) {
                m_url = std::move(m_fallback);
                m_tookFallback = true;
                path = std::move(fallbackPath);
            }
            m_fallback.clear();
            fallbackPath.clear();
        }
    }
    if (!path.empty()) {
        // Counted as background work, so headless time waits for the read like for any other.
        MainThread::beginWork();
        WorkerPool::post([weak, path = std::move(path), fallbackPath = std::move(fallbackPath)] {
            bool fellBack = !fallbackPath.empty() && !isRegularFile(path);
            const std::string& taken = fellBack ? fallbackPath : path;
            std::string error;
            AssetBundlePtr bundle = openAnswered(taken, error, [&] { return AssetBundle::loadFromFile(taken, &error); });
            MainThread::post([weak, bundle = std::move(bundle), error = std::move(error), fellBack]() mutable {
                // Stands before the test of the request, so the count begun in start is balanced
                // even when the request is gone.
                MainThread::endWork();
                if (auto self = weak.lock(); self && !self->isDone()) {
                    if (fellBack) {
                        // Changed here and not in the worker, so url() is not rewritten while the
                        // main thread reads it.
                        self->m_url = std::move(self->m_fallback);
                        self->m_tookFallback = true;
                    }
                    self->m_fallback.clear();
                    self->finish(std::move(bundle), std::move(error));
                }
            });
        });
        return;
    }
    m_web = WebRequest::fetch(m_url);
    m_web->onDone([weak] {
        auto self = weak.lock();
        if (!self || self->isDone())
            return;
        auto web = std::move(self->m_web);
        if (!web->error().empty()) {
            self->finish(nullptr, "Failed to load bundle '" + self->m_url + "': " + web->error());
            return;
        }
        self->m_parse = AssetBundle::loadFromMemoryAsync(web->bytes(), self->m_url);
        self->m_parse->onDone([weak] {
            if (auto s = weak.lock(); s && !s->isDone()) {
                auto parse = std::move(s->m_parse);
                s->finish(parse->bundle(), parse->error());
            }
        });
    });
}

void BundleRequest::finish(AssetBundlePtr bundle, std::string error)
{
    m_bundle = std::move(bundle);
    m_error = std::move(error);
    // Keeps the rule that a finished request has a bundle or an error text, even if the loader
    // returned neither.
    if (m_error.empty() && !m_bundle)
        m_error = "Failed to load bundle '" + m_url + "': no bundle came back.";
    markDone();
}

void BundleRequest::dispose()
{
    if (m_disposed)
        return;
    m_disposed = true;
    m_bundle.reset();
    m_web.reset();
    m_parse.reset();
    // A request already done keeps its error text and is not marked done again; it just loses its
    // bundle.
    if (!isDone()) {
        m_error = "Failed to load bundle '" + m_url + "': the request was disposed.";
        markDone();
    }
}

} // namespace nacre
