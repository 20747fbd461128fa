#include "platform/ChildHandles.h"

#include <QProcess>

#ifdef _WIN32
#include <windows.h>

#include <algorithm>
#include <vector>
#endif

namespace pixelsieve::platform {

#ifdef _WIN32

// The attribute list CreateProcess reads, alive from the modifier call until start() returns.
struct ChildHandles::State {
    std::vector<HANDLE> handles;
    std::vector<char> storage;
    LPPROC_THREAD_ATTRIBUTE_LIST list = nullptr;
    STARTUPINFOEXW info{};

    ~State()
    {
        if (list)
            DeleteProcThreadAttributeList(list);
    }

    // Leaves `args` alone when the list can't be made: the child then inherits as before.
    void narrow(QProcess::CreateProcessArguments* args)
    {
        const STARTUPINFOW* given = args->startupInfo;
        if (!args->inheritHandles || !given || !(given->dwFlags & STARTF_USESTDHANDLES) || list)
            return;
        for (HANDLE h : {given->hStdInput, given->hStdOutput, given->hStdError}) {
            DWORD flags = 0;
            // A handle that is not inheritable in the list makes CreateProcess fail.
            if (h && h != INVALID_HANDLE_VALUE && GetHandleInformation(h, &flags) &&
                (flags & HANDLE_FLAG_INHERIT) &&
                std::find(handles.begin(), handles.end(), h) == handles.end())
                handles.push_back(h);
        }
        if (handles.empty())
            return;
        SIZE_T size = 0;
        InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        storage.resize(size);
        auto* candidate = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data());
        if (!InitializeProcThreadAttributeList(candidate, 1, 0, &size))
            return;
        list = candidate;
        if (!UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles.data(),
                                       handles.size() * sizeof(HANDLE), nullptr, nullptr))
            return;
        info.StartupInfo = *given;
        info.StartupInfo.cb = sizeof(info);
        info.lpAttributeList = list;
        args->startupInfo = &info.StartupInfo;
        args->flags |= EXTENDED_STARTUPINFO_PRESENT;
    }
};

ChildHandles::ChildHandles(QProcess& process) : process_(process), state_(std::make_unique<State>())
{
    process_.setCreateProcessArgumentsModifier(
        [state = state_.get()](QProcess::CreateProcessArguments* args) { state->narrow(args); });
}

ChildHandles::~ChildHandles()
{
    // The modifier points into the state about to go.
    process_.setCreateProcessArgumentsModifier({});
}

#else

// Nothing to do: an open file here can be deleted or replaced whoever holds it. (Descriptors
// opened without O_CLOEXEC still reach the child; only QProcess's own pipes are closed.)
struct ChildHandles::State {};

ChildHandles::ChildHandles(QProcess& process) : process_(process) {}

ChildHandles::~ChildHandles() = default;

#endif

} // namespace pixelsieve::platform
