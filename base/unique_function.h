// A move-only callable: holds what it answers (a responder, a unique_ptr),
// which std::function cannot. Both standard libraries we build with provide
// no such type without experimental switches, so this is ours.
#pragma once

#include <concepts>
#include <cstddef>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

namespace brintle::base {

template <typename Signature>
class UniqueFunction;

template <typename R, typename... Args>
class UniqueFunction<R(Args...)> {
public:
    UniqueFunction() noexcept = default;
    UniqueFunction(std::nullptr_t) noexcept {}

    template <typename F>
        requires(!std::same_as<std::remove_cvref_t<F>, UniqueFunction> &&
                 std::is_invocable_r_v<R, std::decay_t<F>&, Args...>)
    UniqueFunction(F&& f) {
        using Stored = std::decay_t<F>;
        // A null pointer makes an empty callable, as with the standard wrappers.
        if constexpr (std::is_pointer_v<Stored> || std::is_member_pointer_v<Stored>) {
            if (f == nullptr) return;
        }
        m_callable = std::make_unique<Holder<Stored>>(std::forward<F>(f));
    }

    UniqueFunction(UniqueFunction&&) noexcept = default;
    UniqueFunction& operator=(UniqueFunction&&) noexcept = default;
    UniqueFunction(const UniqueFunction&) = delete;
    UniqueFunction& operator=(const UniqueFunction&) = delete;

    explicit operator bool() const noexcept { return m_callable != nullptr; }

    R operator()(Args... args) { return m_callable->call(std::forward<Args>(args)...); }

private:
    struct Callable {
        virtual ~Callable() = default;
        virtual R call(Args&&... args) = 0;
    };
    template <typename F>
    struct Holder final : Callable {
        template <typename G>
        explicit Holder(G&& g) : f(std::forward<G>(g)) {}
        R call(Args&&... args) override { return std::invoke_r<R>(f, std::forward<Args>(args)...); }
        F f;
    };
    std::unique_ptr<Callable> m_callable;
};

}  // namespace brintle::base
