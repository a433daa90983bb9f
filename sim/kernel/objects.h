// The object manager: reference counts, and handles with their types and rights.
#pragma once

#include <ntddk.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

struct _OBJECT_TYPE {
    const char* name;
};

namespace sim {

inline constexpr _OBJECT_TYPE EVENT_OBJECT{"event"}, THREAD_OBJECT{"thread"}, KEY_OBJECT{"key"};
inline constexpr _OBJECT_TYPE DRIVER_OBJECT_TYPE{"driver"};
inline constexpr _OBJECT_TYPE DISK_FILE_OBJECT{"disk file"}, OPEN_DEVICE_OBJECT{"file"}, STACK_OBJECT{"device"};

class Objects {
public:
    /// Adds a reference; the first makes the object known. The table shares the object until the last one goes.
    void Insert(const _OBJECT_TYPE& type, std::shared_ptr<void> object);
    void Reference(void* object);
    void Dereference(void* object);

    HANDLE Open(const _OBJECT_TYPE& type, std::shared_ptr<void> object, ACCESS_MASK access, KPROCESSOR_MODE owner);
    void Close(HANDLE handle);
    /// The object behind a handle, without a new reference. A null `type` takes any.
    NTSTATUS Resolve(HANDLE handle, POBJECT_TYPE type, ACCESS_MASK access, KPROCESSOR_MODE mode, void** object) const;

    /// For a driver's own handle, with which any fault is the driver's.
    template <typename T>
    T& Get(HANDLE handle, const _OBJECT_TYPE& type, ACCESS_MASK access) const
    {
        return *static_cast<T*>(ResolveOwn(handle, type, access));
    }

    std::vector<std::string> Outstanding() const;

private:
    struct Object {
        POBJECT_TYPE type;
        std::shared_ptr<void> body;
        int references = 0;
    };
    struct Handle {
        void* object;
        ACCESS_MASK access;
        KPROCESSOR_MODE owner;
    };

    void* ResolveOwn(HANDLE handle, const _OBJECT_TYPE& type, ACCESS_MASK access) const;

    std::map<void*, Object> objects;
    std::map<HANDLE, Handle> handles;
    uintptr_t lastHandle = 0;
};

/// An event that an application has created and holds a handle to.
class UserEvent {
public:
    explicit UserEvent(ACCESS_MASK access = EVENT_ALL_ACCESS);
    ~UserEvent();
    UserEvent(const UserEvent&) = delete;

    HANDLE Handle() const { return handle; }
    /// Whether it was set; resets it.
    bool Take();

private:
    std::shared_ptr<KEVENT> event = std::make_shared<KEVENT>(KEVENT{{.initialised = true}});
    HANDLE handle;
};

} // namespace sim
