// Reference-counted holder and the callable built on it (header-only, so every
// build of the library carries them, whichever platform library it links).
#ifndef PLATFORM_SAFEPOINTER_H
#define PLATFORM_SAFEPOINTER_H

#include <atomic>
#include <cstdio>
#include <string>
#include <typeinfo>

#include "ZTRuntimeError.h"

// Count object shared by all holders of one pointer.
class ref_count {
public:
    explicit ref_count(const void* owner) : m_pOwner(owner), m_nCount(1), m_bLocked(false) {}
    const void* owner() const { return m_pOwner; }
    bool locked() const { return m_bLocked.load(); }
    void lock() { m_bLocked.store(true); }
    // Adds one reference; refuses once the count has dropped to zero.
    bool increment() {
        int n = m_nCount.load();
        while (n > 0) {
            if (m_nCount.compare_exchange_weak(n, n + 1)) return true;
        }
        return false;
    }
    // Drops one reference and returns the remaining count.
    int decrement() { return m_nCount.fetch_sub(1) - 1; }

private:
    const void* m_pOwner;
    std::atomic<int> m_nCount;
    std::atomic<bool> m_bLocked;
};

// Checks shared by all holders: which count objects may be used with which pointer.
class RefCountManager {
public:
    static bool belongsTo(const ref_count* count, const void* pointer) { return count->owner() == pointer; }
};

// Shared ownership of a heap object; misuse is reported as ZTRuntimeError.
template <typename T>
class SafePointer {
public:
    SafePointer() : m_pObject(nullptr), m_pCount(nullptr) {}
    explicit SafePointer(T* object) : m_pObject(object), m_pCount(nullptr) {
        if (object == nullptr) throw_error("Construct from NULL original pointer");
        m_pCount = new ref_count(object);
    }
    SafePointer(const SafePointer& other) : m_pObject(other.m_pObject), m_pCount(other.m_pCount) {
        if (m_pObject != nullptr) inc_reference();
    }
    SafePointer& operator=(const SafePointer& other) {
        if (this != &other) {
            SafePointer copy(other);
            swap(copy);
        }
        return *this;
    }
    // NOLINTNEXTLINE(bugprone-exception-escape): the platform declares this destructor noexcept(false)
    ~SafePointer() noexcept(false) { dec_reference(); }

    T* get() const { return m_pObject; }
    T* operator->() const { return m_pObject; }
    bool isNull() const { return m_pObject == nullptr; }

    // Reporters: "SafePointer Report:" + held type name + blank + message, printed and thrown.
    [[noreturn]] void throw_error(const char* message) const { report(message); }
    [[noreturn]] void throw_error2(const char* message) const { report(message); }

private:
    [[noreturn]] static void report(const char* message) {
        std::string text = std::string("SafePointer Report:") + typeid(T).name() + " " + message;
        puts(text.c_str());
        throw ZTRuntimeError(text);
    }
    void inc_reference() {
        if (m_pCount == nullptr) throw_error2("Already destructed 1");
        if (m_pCount->locked()) throw_error2("Already destructed 2");
        if (!RefCountManager::belongsTo(m_pCount, m_pObject))
            throw ZTRuntimeError(std::string("not valid pointer in inc_reference "));
        if (!m_pCount->increment()) throw_error2("Already destructed 3");
    }
    void dec_reference() {
        if (m_pObject == nullptr || m_pCount == nullptr) return;
        if (!RefCountManager::belongsTo(m_pCount, m_pObject))
            throw ZTRuntimeError(std::string("not valid pointer in dec_reference"));
        if (m_pCount->decrement() == 0) {
            delete m_pObject;
            delete m_pCount;
        }
        m_pObject = nullptr;
        m_pCount = nullptr;
    }
    void swap(SafePointer& other) {
        T* object = m_pObject;
        ref_count* count = m_pCount;
        m_pObject = other.m_pObject;
        m_pCount = other.m_pCount;
        other.m_pObject = object;
        other.m_pCount = count;
    }

    T* m_pObject;
    ref_count* m_pCount;
};

// Callable without arguments, built from a bound member function or a plain function.
template <typename R>
class function {
public:
    struct callable {
        virtual ~callable() {}
        virtual R call() = 0;
    };

    function() {}
    template <typename C>
    function(C* object, R (C::*member)())
        : m_holder(
              makeHolder(object != nullptr && member != nullptr ? new member_callable<C>(object, member) : nullptr)) {}
    explicit function(R (*plain)()) : m_holder(makeHolder(plain != nullptr ? new plain_callable(plain) : nullptr)) {}

    R operator()() const { return m_holder.get()->call(); }
    bool empty() const { return m_holder.isNull(); }
    const SafePointer<callable>& holder() const { return m_holder; }

private:
    template <typename C>
    struct member_callable : callable {
        member_callable(C* o, R (C::*m)()) : object(o), member(m) {}
        R call() override { return (object->*member)(); }
        C* object;
        R (C::*member)();
    };
    struct plain_callable : callable {
        explicit plain_callable(R (*p)()) : plain(p) {}
        R call() override { return plain(); }
        R (*plain)();
    };

    // An empty callable stays empty instead of throwing.
    static SafePointer<callable> makeHolder(callable* c) {
        return c ? SafePointer<callable>(c) : SafePointer<callable>();
    }

private:
    SafePointer<callable> m_holder;
};

#endif
