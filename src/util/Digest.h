#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Ravik {

// A running message digest (OpenSSL's EVP): SHA-256 or MD5, the two that preservation
// systems record.
class Digest {
public:
    enum class Algorithm { sha256, md5 };
    explicit Digest(Algorithm algorithm);
    ~Digest();
    Digest(const Digest&) = delete;
    Digest& operator=(const Digest&) = delete;

    void Update(const void* data, std::size_t size);
    // The digest in lower-case hexadecimal; the object is spent.
    std::string Hex();

    // "sha256", "md5".
    static const char* Name(Algorithm algorithm);

private:
    struct Context;
    std::unique_ptr<Context> context;
};

// The digests of the files a run writes, each computed while its bytes were written
// (util/OutputFile). A run sets its log as the current one of its thread for its whole
// life (several runs at once each have their own).
class DigestLog {
public:
    struct Entry {
        std::string path;
        std::uint64_t bytes = 0;
        std::string digest;
    };

    explicit DigestLog(Digest::Algorithm algorithm) : algorithm(algorithm) {}
    Digest::Algorithm Algorithm() const { return algorithm; }

    void Record(const std::string& path, std::uint64_t bytes, const std::string& digest);
    // The latest digest of each path, in the order they were first recorded.
    std::vector<Entry> Entries() const;

    // The log of this thread's run, or null.
    static DigestLog* Current();
    // Makes log the current one of this thread while it lives.
    class Scope {
    public:
        explicit Scope(DigestLog* log);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        DigestLog* previous;
    };

private:
    const Digest::Algorithm algorithm;
    std::vector<Entry> entries;
};

} // namespace Ravik
