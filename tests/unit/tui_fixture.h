// Shared by the tests of the terminal back end: the GUI's terminal switched
// on with the bytes the back end writes captured (put back after each test,
// with the screen's windows and widgets gone), and faces built by hand as
// the GUI engine would make them.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

#include "datatypes/context.h"
#include "datatypes/handle.h"
#include "datatypes/logic.h"
#include "datatypes/none.h"
#include "datatypes/object.h"
#include "datatypes/word.h"
#include "runtime/memory.h"
#include "runtime/series.h"
#include "runtime/stack.h"
#include "view/terminal/control.h"
#include "view/terminal/gui.h"
#include "view/terminal/screen.h"

namespace vyr::test {

// Base is the runtime fixture the test needs (objects, engine, evaluator).
template <class Base>
class TuiTest : public Base {
protected:
    void SetUp() override {
        Base::SetUp();
        written.clear();
        tui::set_writer(capture);
        tui::control() = tui::ControlState{};
        tui::control().terminal_mode = true;  // as if the terminal were switched
    }
    void TearDown() override {
        tui::tui_reset_screen();
        tui::control() = tui::ControlState{};
        tui::set_writer(nullptr);
        Base::TearDown();
    }

    // The bytes the back end wrote since the test (or the test's last clear).
    static inline std::string written;
    static void capture(std::string_view bytes) { written += bytes; }

    // An object with the fields, kept by the argument stack.
    static Cell object(std::initializer_list<std::pair<const char*, Cell>> fields) {
        Cell o{};
        object_t::make_at(o, uint32_t(fields.size()) + 1);
        for (auto& [name, value] : fields) context_t::put_word_value(o.w1, word_t::make_global(name), value);
        return *stack::push_copy(o);
    }

    // A face of the type, visible and enabled, with the fields; state,
    // selected and pane are none unless given.
    static Cell face(const char* type, std::initializer_list<std::pair<const char*, Cell>> fields) {
        Cell f = object({{"type", word_t::make_global(type)}, {"visible?", logic_t::true_value},
                         {"enabled?", logic_t::true_value}, {"state", none_t::value},
                         {"selected", none_t::value}, {"pane", none_t::value}});
        for (auto& [name, value] : fields) context_t::put_word_value(f.w1, word_t::make_global(name), value);
        return f;
    }

    // Makes the face's widget under the parent and names it in a new state
    // block of the face, as `show` does.
    static tui::Widget* realise(Cell& face, tui::Widget* parent) {
        tui::Widget* w = tui::gui_os_make_view(face, parent, 0);
        NodeId state = memory::alloc_cells(5);
        for (const Cell& c : {handle_t::cell_of(w->handle, handle_t::kind_window), Cell{type_integer, 0, 0, 0},
                              none_t::value, logic_t::false_value})
            *series::alloc_tail_cell(state) = c;
        context_t::put_word_value(face.w1, word_t::make_global("state"), Cell{type_block, 0, state, 0});
        return w;
    }

    // The tuple r.g.b.
    static Cell tuple3(uint32_t r, uint32_t g, uint32_t b) {
        return Cell{type_tuple | (3u << header::tuple_size_shift), r | g << 8 | b << 16, 0, 0};
    }
};

}  // namespace vyr::test
