// The test knobs of the service (only reachable in test mode): refusals, delays,
// dropped connections and forced answers that tests script through /_ctl/knob.
// Held in memory only; a restart or the reset control clears them.
#ifndef QV_REFSERVICE_FAULTCONTROLS_H
#define QV_REFSERVICE_FAULTCONTROLS_H

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>

namespace refservice {

class FaultControls {
public:
    struct UploadDrop {
        bool active = false;
        bool noReply = false; // after the whole body, close without a reply
        long long afterBytes = 0; // else close after this many body bytes
    };

    // Sets one knob; false with a reason when the name or value is not understood.
    // "revoke_tokens" is not a knob of this class: the router applies it to the store.
    bool set(const std::string& name, const std::string& value, std::string* error);
    void reset();

    int takePollRefusal(); // 0 when none is queued
    long long verifyDelayMs() const; // -1 = never decide
    bool takeUploadResult(int* result);
    UploadDrop takeUploadDrop();
    bool takeDrop(const std::string& path);
    int takeStatus(const std::string& path); // 0 when none
    // The delay of a request's path; a request that gets one is counted, so a
    // test can wait until a delayed call has really arrived.
    int delayMs(const std::string& path);
    int delayedCount(const std::string& path) const;
    long long tokenLifetimeSeconds() const;
    bool hashMiss() const;
    // When the listener must keep its socket closed until. The listener calls
    // refusalInForce() each time it finds its socket closed for a refusal.
    std::chrono::steady_clock::time_point refuseUntil() const;
    void refusalInForce();
    // Returns once the listener has closed its socket for the latest
    // refuse_connections_s (or that refusal is over, or the limit passed): only
    // then may its reply go out, or a client connecting right after it could
    // still be accepted.
    void awaitRefusalInForce(std::chrono::milliseconds limit);

private:
    struct StatusRule {
        int code = 0;
        int remaining = -1; // -1 = every request
    };

    mutable std::mutex m_mutex;
    int m_pollRefuseNext = 0;
    long long m_verifyDelayMs = 0;
    bool m_hasUploadResult = false;
    int m_uploadResult = 0;
    UploadDrop m_uploadDrop;
    std::string m_dropPrefix;
    bool m_dropArmed = false;
    std::map<std::string, StatusRule> m_status;
    std::map<std::string, int> m_delay;
    std::map<std::string, int> m_delayed;
    long long m_tokenLifetime = 600;
    bool m_hashMiss = false;
    std::chrono::steady_clock::time_point m_refuseUntil {};
    bool m_refusalPending = false; // set, and the listener has not closed for it yet
    std::condition_variable m_refusalChanged;
};

} // namespace refservice

#endif
