/*
 * Stores scripted faults and hands them out to the code that serves requests. set() parses a
 * knob's text into members, and the query methods read them back, all under m_mutex because
 * callers may be on different threads. One-shot faults are cleared by the take method that returns
 * them, while delays, token lifetime and hash misses stay until changed or reset. A connection
 * refusal is a handshake: set() marks it pending, refusalInForce() clears the mark, and
 * awaitRefusalInForce() waits for that.
 */
#include "faultcontrols.h"

#include "formcodec.h"

#include <algorithm>

namespace refservice {

namespace {

// "path:a[:b]" split at the last one or two colons (paths contain no colon).
bool splitRule(const std::string& value, std::string* path, long long* a, long long* b, bool* hasB)
{
    // A missing colon or an empty path is refused. "/a/b:503:2" gives path "/a/b", a = 503, b = 2
    // and hasB true.
    const size_t first = value.find(':');
    if (first == std::string::npos || first == 0)
        return false;
    *path = value.substr(0, first);
    const std::string rest = value.substr(first + 1);
    const size_t second = rest.find(':');
    *hasB = second != std::string::npos;
    if (!FormCodec::toNumber(rest.substr(0, second), a))
        return false;
    // A further colon ends up in this part and fails as a number: "/x:1:2:3" leaves "2:3" here.
    if (*hasB && !FormCodec::toNumber(rest.substr(second + 1), b))
        return false;
    return true;
}

} // namespace

bool FaultControls::set(const std::string& name, const std::string& value, std::string* error)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    long long n = 0;
    // The number check is part of the condition, so a known name with a bad value falls through to
    // the last branch and gets its error.
    if (name == "poll_refuse_next" && FormCodec::toNumber(value, &n)) {
        m_pollRefuseNext = static_cast<int>(n);
    } else if (name == "verify_delay_ms" && FormCodec::toNumber(value, &n)) {
        m_verifyDelayMs = n;
    } else if (name == "upload_result_next" && FormCodec::toNumber(value, &n)) {
        // A separate flag is needed because 0 is itself a result that can be forced.
        m_hasUploadResult = true;
        m_uploadResult = static_cast<int>(n);
    } else if (name == "drop_upload_next") {
        if (value == "noreply") {
            m_uploadDrop = UploadDrop { true, true, 0 };
        } else if (FormCodec::toNumber(value, &n) && n >= 0) {
            // A count of 0 is still an active drop, which is why UploadDrop carries its own active
            // flag.
            m_uploadDrop = UploadDrop { true, false, n };
        } else if (value.empty() || value == "off") {
            m_uploadDrop = UploadDrop {};
        } else {
            if (error)
                *error = "drop_upload_next takes a byte count or noreply";
            return false;
        }
    } else if (name == "drop_next") {
        m_dropPrefix = value;
        // An empty value disarms the knob. Without the flag, an empty prefix would match every
        // path.
        m_dropArmed = !value.empty();
    } else if (name == "status") {
        std::string path;
        long long code = 0, count = -1;
        bool hasCount = false;
        if (!splitRule(value, &path, &code, &count, &hasCount)) {
            if (error)
                *error = "status takes path:code[:count]";
            return false;
        }
        // Code 0 or count 0 removes the rule; without a count it is stored as -1 and applies until
        // removed.
        if (code == 0 || (hasCount && count == 0))
            m_status.erase(path);
        else
            m_status[path] = StatusRule { static_cast<int>(code), hasCount ? static_cast<int>(count) : -1 };
    } else if (name == "delay") {
        std::string path;
        long long ms = 0, unused = 0;
        bool hasB = false;
        // A second number is refused: "/a:250" is valid, "/a:250:1" is not.
        if (!splitRule(value, &path, &ms, &unused, &hasB) || hasB) {
            if (error)
                *error = "delay takes path:ms";
            return false;
        }
        if (ms <= 0)
            m_delay.erase(path);
        else
            m_delay[path] = static_cast<int>(ms);
    } else if (name == "token_lifetime_s" && FormCodec::toNumber(value, &n) && n > 0) {
        m_tokenLifetime = n;
    } else if (name == "hash_miss" && FormCodec::toNumber(value, &n)) {
        m_hashMiss = n != 0;
    } else if (name == "refuse_connections_s" && FormCodec::toNumber(value, &n) && n >= 0) {
        m_refuseUntil = std::chrono::steady_clock::now() + std::chrono::seconds(n);
        // Zero seconds lifts a refusal, so there is nothing for the listener to confirm.
        m_refusalPending = n > 0;
    } else {
        if (error)
            *error = "unknown knob or bad value: " + name;
        return false;
    }
    return true;
}

void FaultControls::reset()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // These values must match the member initializers in the header, so that a reset equals a
    // fresh start.
    m_pollRefuseNext = 0;
    m_verifyDelayMs = 0;
    m_hasUploadResult = false;
    m_uploadResult = 0;
    m_uploadDrop = UploadDrop {};
    m_dropPrefix.clear();
    m_dropArmed = false;
    m_status.clear();
    m_delay.clear();
    m_delayed.clear();
    m_tokenLifetime = 600;
    m_hashMiss = false;
    m_refuseUntil = {};
    m_refusalPending = false;
    // Lets a thread in awaitRefusalInForce() return now instead of at its deadline.
    m_refusalChanged.notify_all();
}

int FaultControls::takePollRefusal()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Read and cleared under one lock, so two polls arriving together cannot both get the refusal.
    const int code = m_pollRefuseNext;
    m_pollRefuseNext = 0;
    return code;
}

long long FaultControls::verifyDelayMs() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_verifyDelayMs;
}

bool FaultControls::takeUploadResult(int* result)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_hasUploadResult)
        return false;
    m_hasUploadResult = false;
    *result = m_uploadResult;
    return true;
}

FaultControls::UploadDrop FaultControls::takeUploadDrop()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const UploadDrop drop = m_uploadDrop;
    m_uploadDrop = UploadDrop {};
    return drop;
}

bool FaultControls::takeDrop(const std::string& path)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Prefix match: "/api/fo" also hits "/api/folder". A path that does not match leaves the drop
    // armed for a later request.
    if (!m_dropArmed || path.compare(0, m_dropPrefix.size(), m_dropPrefix) != 0)
        return false;
    m_dropArmed = false;
    m_dropPrefix.clear();
    return true;
}

int FaultControls::takeStatus(const std::string& path)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_status.find(path);
    if (it == m_status.end())
        return 0;
    const int code = it->second.code;
    // Only counted rules run down: with a count of 2, the first call leaves 1, the second erases
    // the rule, and both return the code. A rule at -1 skips this.
    if (it->second.remaining > 0 && --it->second.remaining == 0)
        m_status.erase(it);
    return code;
}

int FaultControls::delayMs(const std::string& path)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_delay.find(path);
    if (it == m_delay.end())
        return 0;
    // Only paths with a delay rule are counted. The count outlives the rule and is cleared by
    // reset().
    ++m_delayed[path];
    return it->second;
}

int FaultControls::delayedCount(const std::string& path) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_delayed.find(path);
    return it == m_delayed.end() ? 0 : it->second;
}

long long FaultControls::tokenLifetimeSeconds() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_tokenLifetime;
}

bool FaultControls::hashMiss() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_hashMiss;
}

std::chrono::steady_clock::time_point FaultControls::refuseUntil() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_refuseUntil;
}

void FaultControls::refusalInForce()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_refusalPending)
        return;
    m_refusalPending = false;
    m_refusalChanged.notify_all();
}

void FaultControls::awaitRefusalInForce(std::chrono::milliseconds limit)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // A refusal shorter than the listener took to see it never closed anything.
    const auto deadline = std::min(std::chrono::steady_clock::now() + limit, m_refuseUntil);
    // With a limit of 2 s and 1 s of refusal left, this waits 1 s at most. It returns at once if
    // nothing is pending.
    m_refusalChanged.wait_until(lock, deadline, [this] { return !m_refusalPending; });
}

} // namespace refservice
