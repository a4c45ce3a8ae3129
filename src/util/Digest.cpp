/*
 * Computes SHA-256 or MD5 digests through libcrypto functions looked up at run time, and tracks
 * which log is current on each thread. Constructing a Digest loads the library if needed and
 * starts a context; Update feeds it bytes and Hex finishes it, so Hex comes last and once. A
 * DigestLog holds one entry per path, and nested Scope objects switch the thread's current log and
 * put the earlier one back.
 */
#include "util/Digest.h"

#include <openssl/evp.h>

#include <dlfcn.h>

#include <mutex>
#include <new>
#include <stdexcept>

namespace Ravik {

namespace {

thread_local DigestLog* currentLog = nullptr;

// libcrypto is loaded at the first digest, not linked: a run without --checksum (nearly
// every run) maps none of it, and its start-up stays that of the static program. The
// header describes the functions of the library's major version 3.
struct Crypto {
    decltype(&::EVP_MD_CTX_new) contextNew = nullptr;
    decltype(&::EVP_MD_CTX_free) contextFree = nullptr;
    decltype(&::EVP_sha256) sha256 = nullptr;
    decltype(&::EVP_md5) md5 = nullptr;
    decltype(&::EVP_DigestInit_ex) init = nullptr;
    decltype(&::EVP_DigestUpdate) update = nullptr;
    decltype(&::EVP_DigestFinal_ex) final = nullptr;
};

// The cast target is deduced from the member passed in, so the compiler cannot notice a name
// paired with the wrong member.
template <typename Function>
void Bind(void* library, const char* name, Function& function)
{
    function = reinterpret_cast<Function>(::dlsym(library, name));
    if (function == nullptr) {
        throw std::runtime_error(std::string("libcrypto.so.3 has no ") + name + ": --checksum cannot be computed.");
    }
}

const Crypto& LoadedCrypto()
{
    static Crypto crypto;
    static std::once_flag once;
    // An exception leaves the flag unset, so the next call tries the load again.
    std::call_once(once, [] {
        void* library = ::dlopen("libcrypto.so.3", RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) {
            throw std::runtime_error("Cannot load libcrypto.so.3 (OpenSSL) for --checksum.");
        }
        // Filled aside and copied only once every symbol is found, so a failed load leaves no
        // half-bound table.
        Crypto loaded;
        Bind(library, "EVP_MD_CTX_new", loaded.contextNew);
        Bind(library, "EVP_MD_CTX_free", loaded.contextFree);
        Bind(library, "EVP_sha256", loaded.sha256);
        Bind(library, "EVP_md5", loaded.md5);
        Bind(library, "EVP_DigestInit_ex", loaded.init);
        Bind(library, "EVP_DigestUpdate", loaded.update);
        Bind(library, "EVP_DigestFinal_ex", loaded.final);
        crypto = loaded;
    });
    return crypto;
}

} // namespace

struct Digest::Context {
    EVP_MD_CTX* md = nullptr;
    ~Context()
    {
        // md is still null when loading the library threw in the constructor; calling LoadedCrypto
        // again here could throw out of a destructor and end the program.
        if (md != nullptr) {
            LoadedCrypto().contextFree(md);
        }
    }
};

Digest::Digest(Algorithm algorithm) : context(std::make_unique<Context>())
{
    const Crypto& crypto = LoadedCrypto();
    context->md = crypto.contextNew();
    const EVP_MD* type = algorithm == Algorithm::sha256 ? crypto.sha256() : crypto.md5();
    if (context->md == nullptr || crypto.init(context->md, type, nullptr) != 1) {
        throw std::bad_alloc();
    }
}

// Defined here because unique_ptr needs the complete Context to delete it.
Digest::~Digest() = default;

void Digest::Update(const void* data, std::size_t size)
{
    if (size != 0) {
        LoadedCrypto().update(context->md, data, size);
    }
}

std::string Digest::Hex()
{
    unsigned char value[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    LoadedCrypto().final(context->md, value, &size);
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (unsigned int index = 0; index < size; ++index) {
        // High half first: the byte 0xA7 becomes "a7", so a 32-byte SHA-256 value gives 64
        // characters.
        text += digits[value[index] >> 4];
        text += digits[value[index] & 15];
    }
    return text;
}

const char* Digest::Name(Algorithm algorithm)
{
    return algorithm == Algorithm::sha256 ? "sha256" : "md5";
}

void DigestLog::Record(const std::string& path, std::uint64_t bytes, const std::string& digest)
{
    for (Entry& entry : entries) {
        if (entry.path == path) {
            entry.bytes = bytes;
            entry.digest = digest;
            return;
        }
    }
    entries.push_back({path, bytes, digest});
}

std::vector<DigestLog::Entry> DigestLog::Entries() const
{
    return entries;
}

DigestLog* DigestLog::Current()
{
    return currentLog;
}

DigestLog::Scope::Scope(DigestLog* log) : previous(currentLog)
{
    currentLog = log;
}

DigestLog::Scope::~Scope()
{
    // Scopes must end on their own thread in reverse order of creation, since each restores only
    // the pointer it saw.
    currentLog = previous;
}

} // namespace Ravik
