// Stand-in of a camera SDK's reference-counted holder and callable (boundary
// stage): the same templates as the library uses them, with a count block that
// holds the object and the count in another order and a holder of its own
// layout, so function<int> (passed by reference to GThread) differs in size and
// members from the project's platform/SafePointer.h.
#ifndef SDK_STANDIN_SAFEPOINTER_H
#define SDK_STANDIN_SAFEPOINTER_H

#include <atomic>
#include <cstdio>
#include <string>
#include <typeinfo>

#include "ZTRuntimeError.h"

template <typename T>
class SafePointer {
public:
    SafePointer() : m_pBlock(nullptr), m_nGeneration(0) {}
    explicit SafePointer(T* object) : m_pBlock(nullptr), m_nGeneration(1) {
        if (object == nullptr) throw_error("Construct from NULL original pointer");
        m_pBlock = new Block{1, object};
    }
    SafePointer(const SafePointer& other) : m_pBlock(other.m_pBlock), m_nGeneration(other.m_nGeneration) {
        if (m_pBlock != nullptr) m_pBlock->count.fetch_add(1);
    }
    SafePointer& operator=(const SafePointer& other) {
        if (this != &other) {
            release();
            m_pBlock = other.m_pBlock;
            m_nGeneration = other.m_nGeneration;
            if (m_pBlock != nullptr) m_pBlock->count.fetch_add(1);
        }
        return *this;
    }
    ~SafePointer() noexcept(false) { release(); }

    T* get() const { return m_pBlock != nullptr ? m_pBlock->object : nullptr; }
    T* operator->() const { return get(); }
    bool isNull() const { return m_pBlock == nullptr; }

    [[noreturn]] void throw_error(const char* message) const { report(message); }
    [[noreturn]] void throw_error2(const char* message) const { report(message); }

private:
    struct Block {
        std::atomic<long> count;
        T* object;
    };
    [[noreturn]] static void report(const char* message) {
        std::string text = std::string("SafePointer Report:") + typeid(T).name() + " " + message;
        puts(text.c_str());
        throw ZTRuntimeError(text);
    }
    void release() {
        if (m_pBlock != nullptr && m_pBlock->count.fetch_sub(1) == 1) {
            delete m_pBlock->object;
            delete m_pBlock;
        }
        m_pBlock = nullptr;
    }

    Block* m_pBlock;
    unsigned long long m_nGeneration;
};

template <typename R>
class function {
public:
    struct callable {
        virtual ~callable() {}
        virtual R call() = 0;
    };

    function() : m_nKind(0) {}
    template <typename C>
    function(C* object, R (C::*member)())
        : m_nKind(1),
          m_holder(object != nullptr && member != nullptr
                       ? SafePointer<callable>(new member_callable<C>(object, member))
                       : SafePointer<callable>()) {}
    explicit function(R (*plain)())
        : m_nKind(2),
          m_holder(plain != nullptr ? SafePointer<callable>(new plain_callable(plain)) : SafePointer<callable>()) {}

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

    int m_nKind;
    SafePointer<callable> m_holder;
};

#endif
