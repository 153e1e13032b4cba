/*
 * Implements the fake capture session and system. Every session member that reads or changes its
 * state takes mutex_, so the test thread and the engine's threads can use one session at once.
 * Handlers are copied out under the lock and called after it is released, so a handler may call
 * back into the session without blocking on the non-recursive mutex; the one exception is the
 * queued path, which posts under the lock. The system keeps every session it builds, behind a lock
 * of its own.
 */
#include "FakeCapture.h"

#include <cstring>

namespace vocalynx::test {

void FakeCaptureSession::startRunning() {
    std::lock_guard lock(mutex_);
    ++startCount;
    // Running follows startSucceeds, so a test can make a start fail without any error being
    // reported.
    running_ = startSucceeds;
}

bool FakeCaptureSession::isRunning() const {
    std::lock_guard lock(mutex_);
    return running_;
}

void FakeCaptureSession::stopRunning() {
    std::lock_guard lock(mutex_);
    ++stopCount;
    running_ = false;
}

void FakeCaptureSession::tearDown() {
    std::lock_guard lock(mutex_);
    ++tearDownCount;
    running_ = false;
}

void FakeCaptureSession::setSampleBufferHandler(std::function<void(const SampleBuffer&)> handler, Executor* queue) {
    std::lock_guard lock(mutex_);
    sampleHandler_ = std::move(handler);
    sampleQueue_ = queue;
}

void FakeCaptureSession::setEventHandler(std::function<void(const CaptureSessionEvent&)> handler) {
    std::lock_guard lock(mutex_);
    eventHandler_ = std::move(handler);
}

bool FakeCaptureSession::deliver(const SampleBuffer& buffer) { return handOver(buffer, true); }

bool FakeCaptureSession::deliverOnThisThread(const SampleBuffer& buffer) { return handOver(buffer, false); }

bool FakeCaptureSession::handOver(const SampleBuffer& buffer, bool onHandlerQueue) {
    std::function<void(const SampleBuffer&)> handler;
    {
        std::lock_guard lock(mutex_);
        // With no handler attached the buffer is dropped and the caller told so.
        if (!sampleHandler_) return false;
        // Posted under the lock, as the real session does: once a detach has returned, no buffer
        // follows it onto the queue.
        if (sampleQueue_ && onHandlerQueue) {
            // The task captures copies of the handler and the buffer, so it runs the handler
            // attached at posting time even if another is set before the queue gets to it.
            sampleQueue_->post([handler = sampleHandler_, buffer] { handler(buffer); });
            return true;
        }
        // Copied so the handler runs after the lock is released.
        handler = sampleHandler_;
    }
    handler(buffer);
    return true;
}

bool FakeCaptureSession::runOnHandlerQueue(Task task) {
    std::lock_guard lock(mutex_);
    // Both are needed: without a queue there is nowhere to order the task with the buffers.
    if (!sampleHandler_ || !sampleQueue_) return false;
    sampleQueue_->post(std::move(task));
    return true;
}

bool FakeCaptureSession::raise(const CaptureSessionEvent& event) {
    std::function<void(const CaptureSessionEvent&)> handler;
    {
        std::lock_guard lock(mutex_);
        // Copied under the lock and called outside it, as in handOver.
        handler = eventHandler_;
    }
    if (!handler) return false;
    handler(event);
    return true;
}

bool FakeCaptureSession::hasSampleHandler() const {
    std::lock_guard lock(mutex_);
    return static_cast<bool>(sampleHandler_);
}

std::shared_ptr<CaptureSession> FakeCaptureSystem::makeSession(const AudioInputDevice& device, QString& error) {
    if (!canMakeSessions) {
        error = makeSessionError;
        return nullptr;
    }
    auto session = std::make_shared<FakeCaptureSession>(device);
    // Taken from the system's flag at build time; changing sessionsStartRunning later leaves
    // sessions already built as they are.
    session->startSucceeds = sessionsStartRunning;
    std::lock_guard lock(madeLock_);
    made_.push_back(session);
    return session;
}

std::vector<std::shared_ptr<FakeCaptureSession>> FakeCaptureSystem::made() const {
    std::lock_guard lock(madeLock_);
    return made_;
}

std::shared_ptr<FakeCaptureSession> FakeCaptureSystem::running() const {
    const std::vector<std::shared_ptr<FakeCaptureSession>> sessions = made();
    // Scans newest first, so among several running sessions the last one built wins.
    for (auto it = sessions.rbegin(); it != sessions.rend(); ++it)
        if ((*it)->isRunning()) return *it;
    return nullptr;
}

SampleBuffer constantBuffer(float value, int frames, double rate, int channels) {
    SampleBuffer b;
    b.format = SampleFormat::float32;
    b.frameCount = frames;
    b.sampleRate = rate;
    b.channelCount = channels;
    // Four bytes per float32 sample: the defaults, 480 frames of one channel, give 1920 bytes.
    b.bytes.resize(static_cast<qsizetype>(frames) * channels * 4);
    auto* p = reinterpret_cast<float*>(b.bytes.data());
    for (int i = 0; i < frames * channels; ++i) p[i] = value;
    return b;
}

}  // namespace vocalynx::test
