#pragma once
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
struct Request;
struct Response;
} // namespace httplib

namespace vextil::stubserver {

// A request as the server saw it.
struct RecordedRequest {
    std::string method;
    std::string path;
    std::map<std::string, std::string> query; // decoded
    std::multimap<std::string, std::string> headers; // names in lower case
    std::string body;
    std::optional<std::string> header(const std::string& name) const;
};

// What the next matching requests get instead of the normal answer. Any
// combination: a delay first, then a dropped connection, or this status and
// body (and headers), or, with neither, the normal answer.
struct Fault {
    std::optional<int> status;
    std::optional<std::string> body;
    std::map<std::string, std::string> headers;
    std::chrono::milliseconds delay{0};
    bool drop = false; // close the connection without a complete answer
    int times = 1;     // how many requests it applies to; negative: all
};

// The stand-in API server on 127.0.0.1 and an ephemeral port, speaking the
// wire contract of the device tokens, chat completion, translation and
// dictionary synchronisation. It keeps its own state like a real server
// (issued tokens, stored dictionaries) and records every request.
class StubApiServer {
public:
    enum class Transport { Plain, SelfSignedTls };
    // SelfSignedTls: HTTPS with a fresh certificate no client trusts.
    explicit StubApiServer(Transport transport = Transport::Plain);
    ~StubApiServer();
    StubApiServer(const StubApiServer&) = delete;
    StubApiServer& operator=(const StubApiServer&) = delete;

    int port() const { return port_; }
    std::string baseURL() const; // "http(s)://127.0.0.1:<port>", no trailing slash

    // The update feeds of the two channels, served as set (by default the
    // newest release of each channel, stable at 1.0.0).
    static constexpr const char* stableFeedPath = "/updates/stable.json";
    static constexpr const char* betaFeedPath = "/updates/beta.json";
    void setUpdateFeed(const std::string& path, std::string body);

    // Faults apply in the order given, per path.
    void injectFault(const std::string& path, Fault fault);
    void clearFaults();
    // Ends every pending delay now.
    void releaseDelays();

    std::vector<RecordedRequest> requests() const;
    std::vector<RecordedRequest> requests(const std::string& path) const;
    size_t requestCount(const std::string& path) const;
    // Bounded wait until `count` requests to path have arrived.
    bool waitForRequests(const std::string& path, size_t count,
                         std::chrono::milliseconds limit = std::chrono::seconds(5)) const;
    // Bounded wait until every request that arrived has been answered.
    bool waitUntilIdle(std::chrono::milliseconds limit = std::chrono::seconds(5)) const;

    // Server behaviour.
    void setTokenLifetime(int64_t seconds);
    void setRequireAuthorization(bool required);
    // Every token issued so far is refused from now on: access and refresh.
    void revokeAllTokens();
    // Every access token issued so far expires now, before its time; the
    // refresh tokens still renew them.
    void expireAccessTokens();
    bool isIssuedAccessToken(const std::string& token) const;
    std::vector<std::string> issuedAccessTokens() const;
    std::vector<std::string> issuedRefreshTokens() const;
    void setChatReply(std::string content); // default: echo of the prompt
    void setTranslation(std::string text);  // default: the text itself
    void setDictionary(const std::string& licenseKey, std::vector<std::string> words, int64_t timestamp);
    std::optional<std::vector<std::string>> dictionary(const std::string& licenseKey) const;

    // SHA-256 of the sorted words joined by newlines, lower-case hexadecimal.
    static std::string wordsHash(std::vector<std::string> words);

private:
    struct Dictionary {
        std::vector<std::string> words;
        int64_t timestamp = 0;
    };
    void route(const httplib::Request& request, httplib::Response& response);
    void answer(const RecordedRequest& request, httplib::Response& response);
    std::optional<Fault> takeFault(const std::string& path);
    bool authorized(const RecordedRequest& request) const;
    void issueTokens(httplib::Response& response, int status);
    void deviceToken(const RecordedRequest& request, httplib::Response& response);
    void refresh(const RecordedRequest& request, httplib::Response& response);
    void chat(const RecordedRequest& request, httplib::Response& response);
    void translate(const RecordedRequest& request, httplib::Response& response);
    void dictionaryVersion(const RecordedRequest& request, httplib::Response& response);
    void dictionaryDownload(const RecordedRequest& request, httplib::Response& response);
    void dictionaryUpload(const RecordedRequest& request, httplib::Response& response);

    Transport transport_;
    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    int port_ = 0;

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<RecordedRequest> requests_;
    size_t inFlight_ = 0;
    std::map<std::string, std::vector<Fault>> faults_;
    uint64_t delayGeneration_ = 0;
    bool stopping_ = false;
    int64_t tokenLifetime_ = 3600;
    bool requireAuthorization_ = true;
    uint64_t tokenSerial_ = 0;
    std::map<std::string, bool> accessTokens_;  // token -> valid
    std::map<std::string, bool> refreshTokens_; // token -> unused
    std::optional<std::string> chatReply_;
    std::optional<std::string> translation_;
    std::map<std::string, Dictionary> dictionaries_;
    std::map<std::string, std::string> updateFeeds_;
};

} // namespace vextil::stubserver
