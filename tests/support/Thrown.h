// The exception of type E a call throws, for tests that check what a failure says. Fails the test
// when the call throws nothing (and then throws itself) or throws something else (rethrown).
#pragma once

#include <gtest/gtest.h>

#include <exception>
#include <stdexcept>

namespace velmora_test {

template <class E, class F>
E thrown(F&& f) {
    try {
        f();
    } catch (const E& e) {
        return e;
    } catch (const std::exception& e) {
        ADD_FAILURE() << "another exception: " << e.what();
        throw;
    }
    ADD_FAILURE() << "nothing thrown";
    throw std::runtime_error("nothing thrown");
}

}  // namespace velmora_test
