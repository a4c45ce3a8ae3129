#include "util/MappedWindow.h"

#include <atomic>
#include <csignal>
#include <mutex>

#include <sys/mman.h>
#include <unistd.h>

namespace Ravik {

namespace {

// The mapped windows, [begin, end) each, read by the SIGBUS handler: lock-free atomics,
// so the handler sees a slot either whole or empty (begin 0).
const int maxWindows = 16;

#ifdef MADV_POPULATE_READ
const int populateRead = MADV_POPULATE_READ;
#else
const int populateRead = 22; // Linux 5.14 on; older systems refuse it, and pages map as touched
#endif
std::atomic<std::uintptr_t> windowBegin[maxWindows];
std::atomic<std::uintptr_t> windowEnd[maxWindows];
std::atomic<bool> windowLostPages[maxWindows];
std::atomic<std::uintptr_t> windowLostFrom[maxWindows]; // the lost page's address
struct sigaction previousHandler;
std::once_flag handlerInstalled;

void PassOn(int signal, siginfo_t* info, void* context)
{
    if (previousHandler.sa_flags & SA_SIGINFO) {
        previousHandler.sa_sigaction(signal, info, context);
    } else if (previousHandler.sa_handler != SIG_DFL && previousHandler.sa_handler != SIG_IGN) {
        previousHandler.sa_handler(signal);
    } else {
        // Returning re-runs the faulting access, which now ends the process as usual.
        std::signal(signal, SIG_DFL);
    }
}

// A page of a window past the file's (new) end: zero pages from there to the window's end,
// so the access that faulted, and every later one in the window, reads 0.
void OnBusError(int signal, siginfo_t* info, void* context)
{
    const auto faulting = reinterpret_cast<std::uintptr_t>(info->si_addr);
    for (int i = 0; i < maxWindows; ++i) {
        const std::uintptr_t begin = windowBegin[i].load();
        const std::uintptr_t end = windowEnd[i].load();
        if (begin != 0 && faulting >= begin && faulting < end) {
            const std::uintptr_t page = faulting & ~static_cast<std::uintptr_t>(MappedWindow::PageSize() - 1);
            void* zeros = mmap(reinterpret_cast<void*>(page), end - page, PROT_READ,
                               MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
            if (zeros != MAP_FAILED) {
                windowLostFrom[i].store(page);
                windowLostPages[i].store(true);
                return;
            }
        }
    }
    PassOn(signal, info, context);
}

void InstallHandler()
{
    struct sigaction action = {};
    action.sa_sigaction = OnBusError;
    action.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    sigaction(SIGBUS, &action, &previousHandler);
}

int TakeSlot(std::uintptr_t begin, std::uintptr_t end)
{
    for (int i = 0; i < maxWindows; ++i) {
        if (windowBegin[i].load() == 0) {
            windowLostPages[i].store(false);
            windowEnd[i].store(end);
            windowBegin[i].store(begin);
            return i;
        }
    }
    return -1;
}

} // namespace

std::size_t MappedWindow::PageSize()
{
    static const std::size_t size = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    return size;
}

bool MappedWindow::Map(int fd, std::uint64_t offset, std::size_t size, bool populate)
{
    Unmap();
    std::call_once(handlerInstalled, InstallHandler);
    void* mapped = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, static_cast<off_t>(offset));
    if (mapped == MAP_FAILED) {
        return false;
    }
    // Populated at once: one system call maps the window's pages instead of a fault per few
    // pages. Not MAP_POPULATE: over a page the disk fails to read, it never returns; this
    // gives up there, and the page raises SIGBUS when read, as a lost page does.
    if (populate) {
        madvise(mapped, size, populateRead);
    }
    const auto begin = reinterpret_cast<std::uintptr_t>(mapped);
    slot = TakeSlot(begin, begin + size);
    if (slot < 0) {
        munmap(mapped, size);
        return false;
    }
    madvise(mapped, size, populate ? MADV_SEQUENTIAL : MADV_RANDOM);
    lostPages = &windowLostPages[slot];
    address = static_cast<const std::uint8_t*>(mapped);
    length = size;
    return true;
}

std::size_t MappedWindow::LostFrom() const
{
    return static_cast<std::size_t>(windowLostFrom[slot].load() - reinterpret_cast<std::uintptr_t>(address));
}

void MappedWindow::Unmap()
{
    if (address == nullptr) {
        return;
    }
    windowBegin[slot].store(0);
    windowEnd[slot].store(0);
    munmap(const_cast<std::uint8_t*>(address), length);
    address = nullptr;
    length = 0;
    slot = -1;
    lostPages = nullptr;
}

} // namespace Ravik
