/*
 * Obtains the aligned block and frees it through unique_ptr's deleter.
 */
#include "util/IOBuffer.h"

#include <new>

namespace Ravik {

IOBuffer::IOBuffer(std::size_t size)
    : data(static_cast<std::uint8_t*>(::operator new(size, std::align_val_t(alignment)))), size(size)
{
}

// Must pass the constructor's alignment: plain delete here would be undefined behaviour.
void IOBuffer::Release::operator()(std::uint8_t* bytes) const
{
    ::operator delete(bytes, std::align_val_t(alignment));
}

} // namespace Ravik
