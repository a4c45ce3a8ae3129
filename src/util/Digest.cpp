#include "util/Digest.h"

#include <openssl/evp.h>

#include <new>
#include <stdexcept>

namespace Ravik {

namespace {

thread_local DigestLog* currentLog = nullptr;

} // namespace

struct Digest::Context {
    EVP_MD_CTX* md = nullptr;
    ~Context() { EVP_MD_CTX_free(md); }
};

Digest::Digest(Algorithm algorithm) : context(std::make_unique<Context>())
{
    context->md = EVP_MD_CTX_new();
    const EVP_MD* type = algorithm == Algorithm::sha256 ? EVP_sha256() : EVP_md5();
    if (context->md == nullptr || EVP_DigestInit_ex(context->md, type, nullptr) != 1) {
        throw std::bad_alloc();
    }
}

Digest::~Digest() = default;

void Digest::Update(const void* data, std::size_t size)
{
    if (size != 0) {
        EVP_DigestUpdate(context->md, data, size);
    }
}

std::string Digest::Hex()
{
    unsigned char value[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_DigestFinal_ex(context->md, value, &size);
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (unsigned int index = 0; index < size; ++index) {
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
    currentLog = previous;
}

} // namespace Ravik
