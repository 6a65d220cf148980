// The owners' lifetimes: a source, a block or a weak reference must end
// quietly whether the thing it owns is still there or already gone.
#include "shell/gtk/gobject_ptr.h"

#include <gtest/gtest.h>

#include <memory>

#include "tests/gtk/toolkit_fixture.h"

namespace brintle::test {
namespace {

using shell::gtk::add_idle;
using shell::gtk::GPtr;
using shell::gtk::GWeak;
using shell::gtk::ScopedSource;
using shell::gtk::SignalBlock;

// A misused id or a dead instance shows as a critical warning: make it fail.
class Owners : public testing::Test {
protected:
    void SetUp() override {
        m_fatal = g_log_set_always_fatal(static_cast<GLogLevelFlags>(G_LOG_FATAL_MASK | G_LOG_LEVEL_CRITICAL));
    }
    void TearDown() override { g_log_set_always_fatal(m_fatal); }

private:
    GLogLevelFlags m_fatal{};
};

TEST_F(Owners, ADroppedSourceNeverRunsAndFreesItsHandler) {
    int runs = 0;
    auto alive = std::make_shared<int>(0);
    std::weak_ptr<int> watch = alive;
    {
        ScopedSource source = add_idle([&runs, alive = std::move(alive)] {
            ++runs;
            return G_SOURCE_REMOVE;
        });
    }
    spin_for(0.1);
    EXPECT_EQ(runs, 0);
    EXPECT_TRUE(watch.expired());
}

TEST_F(Owners, ASourceResetFromItsOwnHandlerRunsOnceAndCanBeAddedAgain) {
    // The pattern of a check that schedules itself at most once at a time.
    ScopedSource pending;
    int runs = 0;
    std::function<void()> schedule = [&] {
        if (pending) return;
        pending = add_idle([&] {
            pending.reset();
            if (++runs == 1) schedule();  // a change made here is checked again
            return G_SOURCE_REMOVE;
        });
    };
    schedule();
    schedule();  // folds into the pending one
    ASSERT_TRUE(spin_until([&] { return runs == 2; }));
    spin_for(0.1);
    EXPECT_EQ(runs, 2);
    EXPECT_FALSE(pending);
}

TEST_F(Owners, ASpentSourceIsDroppedQuietly) {
    int runs = 0;
    ScopedSource source = add_idle([&] { return ++runs, G_SOURCE_REMOVE; });
    ASSERT_TRUE(spin_until([&] { return runs == 1; }));
    source.reset();
    spin_for(0.05);
    EXPECT_EQ(runs, 1);
}

TEST_F(Owners, ABlockHoldsTheHandlerUntilItGoesAndOutlivesTheInstance) {
    auto target = GPtr<GtkWidget>::adopt(GTK_WIDGET(g_object_ref_sink(gtk_label_new(""))));
    int heard = 0;
    gulong id = g_signal_connect_swapped(target.get(), "notify::label", G_CALLBACK(+[](int* n) { ++*n; }), &heard);
    {
        SignalBlock block(G_OBJECT(target.get()), id);
        SignalBlock moved(std::move(block));
        gtk_label_set_label(GTK_LABEL(target.get()), "one");
        EXPECT_EQ(heard, 0);
    }
    gtk_label_set_label(GTK_LABEL(target.get()), "two");
    EXPECT_EQ(heard, 1);

    auto block = std::make_unique<SignalBlock>(G_OBJECT(target.get()), id);
    GWeak<GtkWidget> weak;
    weak.set(target.get());
    target = {};
    EXPECT_FALSE(weak.get());
    block.reset();  // the instance is gone: nothing to unblock
}

TEST_F(Owners, AWeakReferenceMovesAndEmptiesWithItsObject) {
    auto object = GPtr<GtkWidget>::adopt(GTK_WIDGET(g_object_ref_sink(gtk_label_new(""))));
    GWeak<GtkWidget> first;
    first.set(object.get());
    GWeak<GtkWidget> second(std::move(first));
    EXPECT_FALSE(first.get());
    EXPECT_EQ(second.get().get(), object.get());
    object = {};
    EXPECT_FALSE(second.get());
}

}  // namespace
}  // namespace brintle::test
