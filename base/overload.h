// One callable made of several lambdas, for std::visit over a variant:
// std::visit(Overload{[](const A&) {...}, [](const B&) {...}}, value).
#pragma once

namespace brintle::base {

template <class... F>
struct Overload : F... {
    using F::operator()...;
};

}  // namespace brintle::base
