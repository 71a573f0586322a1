// error!: the catalog objects, make error! from codes, words, blocks and
// strings, the report lines, mold, compare and path access, and the error!
// values that raising makes.
#include <gtest/gtest.h>

#include "datatypes/error.h"
#include "object_fixture.h"

using namespace vyr;
using namespace vyr::test;
namespace script = err_id::script;

namespace {

class ErrorValueTest : public ObjectTest {
protected:
    // system/state/stack-trace, where the report reads its depth.
    static void set_stack_trace(int32_t depth) {
        // Nests a state object holding stack-trace inside a system object and binds the global
        // word system to it, so the path system/state/stack-trace resolves to depth.
        Cell state = make_object(block_of({set_word_of("stack-trace"), int_cell(depth)}));
        Cell system = make_object(block_of({set_word_of("state"), state}));
        Cell word = word_of("system");
        word_t::set(word, system);
    }
    static Cell make_error(const Cell& spec) {
        // error_t::make takes its type and spec through pointers, so both are copied into locals
        // first. A make that raises throws before the dereference is reached.
        Cell p = type_cell(type_error), s = spec;
        return *error_t::make(&p, &s, type_error);
    }
    static std::string field_name(const Cell& error, uint32_t f) { return name_of(*error_t::field_at(error, f)); }
    static int32_t code_of(const Cell& error) { return int32_t(error_t::field_at(error, error_t::field::code)->w2); }
    // Raises the error and answers the record's error! value.
    static Cell raised(int category, int id, const Cell* a1 = nullptr, const Cell* a2 = nullptr) {
        // The Unwind thrown by raise_error is swallowed. The test then reads the error! value that
        // raising stored in the last-error record.
        try {
            raise_error(category, id, a1, a2);
        } catch (const Unwind&) {
        }
        return errors::last_error().value;
    }
};

const char* const math_report = "*** Math Error: attempt to divide by zero\n*** Where: ???\n*** Near : none";

}  // namespace

TEST_F(ErrorValueTest, CatalogObjects) {
    Cell catalog = error_t::catalog();
    ASSERT_EQ(type_of(catalog), uint32_t(type_object));
    // Ten fields, one for each category from throw to internal.
    EXPECT_EQ(object_t::field_count(catalog), 10u);
    Cell script_word = error_t::category_word(err_cat::script);
    EXPECT_EQ(name_of(script_word), "script");
    EXPECT_EQ(script_word.w1, catalog.w1);
    Cell math = *object_t::select_field(catalog, word_of("math"));
    EXPECT_EQ(int32_t(object_t::select_field(math, word_of("code"))->w2), 400);
    EXPECT_EQ(text_of(*object_t::select_field(math, word_of("type"))), "Math Error");
    EXPECT_EQ(text_of(*object_t::select_field(math, word_of("overflow"))), "math or number overflow");
    Cell user = *object_t::select_field(catalog, word_of("user"));
    Cell message = *object_t::select_field(user, word_of("message"));
    EXPECT_EQ(type_of(message), uint32_t(type_word));
    // The user template is the bare word arg1 rather than a block, so the message is whatever arg1
    // holds.
    EXPECT_EQ(name_of(message), "arg1");
    Cell script = *object_t::select_field(catalog, word_of("script"));
    Cell no_value = *object_t::select_field(script, word_of("no-value"));
    // no-value's template is a block that starts with the get-word :arg1 and then holds its text.
    ASSERT_EQ(type_of(no_value), uint32_t(type_block));
    EXPECT_EQ(type_of(*memory::cell_at(no_value.w2, 0)), uint32_t(type_get_word));
    EXPECT_EQ(text_of(*memory::cell_at(no_value.w2, 1)), "has no value");
    EXPECT_EQ(name_of(error_t::id_word(err_cat::math, err_id::math::positive)), "positive");
    // reserved1 has no ids, so its id word is none!.
    EXPECT_EQ(type_of(error_t::id_word(err_cat::reserved1, 2)), uint32_t(type_none));
    Cell proto = error_t::prototype();
    EXPECT_EQ(object_t::field_count(proto), error_t::field::count);
    EXPECT_EQ(name_of(*object_t::first_word(proto)), "code");
}

TEST_F(ErrorValueTest, MakeFromCodes) {
    Cell e = make_error(int_cell(400));
    EXPECT_EQ(type_of(e), uint32_t(type_error));
    EXPECT_EQ(int32_t(e.w2), error_t::class_id);
    EXPECT_EQ(code_of(e), 400);
    EXPECT_EQ(field_name(e, error_t::field::type), "math");
    EXPECT_EQ(field_name(e, error_t::field::id), "zero-divide");
    EXPECT_EQ(form_text(e), math_report);
    // Code 0 is throw/break, the first id of the first category. 913 is the last internal id.
    EXPECT_EQ(code_of(make_error(int_cell(0))), 0);
    EXPECT_EQ(field_name(make_error(int_cell(913)), error_t::field::id), "deprecated");
    // Each bad code misses the catalog: 1000 is past the last category and -1 is negative. 499 and
    // 101 are past math's three ids and note's single id. 600 lands on reserved1, which has no
    // ids.
    for (int32_t bad : {1000, -1, 499, 600, 101})
        EXPECT_RAISES(make_error(int_cell(bad)), err_cat::script, script::out_of_range);
}

TEST_F(ErrorValueTest, MakeFromWordsStringsAndOthers) {
    Cell e = make_error(block_of({word_of("script"), word_of("no-value")}));
    EXPECT_EQ(code_of(e), 300);
    // Math and Overflow are accepted in any letter case here: math is 400 and overflow's position
    // adds 1, giving 401.
    EXPECT_EQ(code_of(make_error(block_of({word_of("Math"), word_of("Overflow")}))), 401);

    // A type with no id, an unknown type, a field name used as an id, and a non-word id each
    // raise. args[0] names the spec field at fault: id in the first case, type in the second.
    EXPECT_RAISES(make_error(block_of({word_of("math")})), err_cat::script, script::invalid_spec_field);
    EXPECT_EQ(name_of(errors::last_error().args[0]), "id");
    EXPECT_RAISES(make_error(block_of({word_of("foo"), word_of("bar")})), err_cat::script, script::invalid_spec_field);
    EXPECT_EQ(name_of(errors::last_error().args[0]), "type");
    EXPECT_RAISES(make_error(block_of({word_of("math"), word_of("code")})), err_cat::script,
                  script::invalid_spec_field);
    EXPECT_RAISES(make_error(block_of({word_of("script"), int_cell(5)})), err_cat::script, script::invalid_arg);
    // A block starting with an integer raises an internal invalid-error, not a script error.
    EXPECT_RAISES(make_error(block_of({int_cell(5)})), err_cat::internal, err_id::internal::invalid_error);
    EXPECT_RAISES(make_error(none_cell()), err_cat::script, script::bad_make_arg);

    Cell user = make_error(string_cell("it broke"));
    // A string spec makes a user error with code 800 and the text as its message.
    EXPECT_EQ(code_of(user), 800);
    EXPECT_EQ(field_name(user, error_t::field::id), "message");
    EXPECT_EQ(form_text(user), "*** User Error: it broke\n*** Where: ???\n*** Near : none");
}

TEST_F(ErrorValueTest, MakeFromAnEvaluatedSpec) {
    Cell e = make_error(block_of({set_word_of("type"), lit_word_of("math"), set_word_of("id"),
                                  lit_word_of("overflow"), set_word_of("arg1"), int_cell(7)}));
    // The set-word spec is evaluated like an object body: the lit-words give the type and id
    // words, and arg1 keeps 7.
    EXPECT_EQ(code_of(e), 401);
    EXPECT_EQ(int32_t(error_t::field_at(e, error_t::field::arg1)->w2), 7);
    EXPECT_RAISES(make_error(block_of({set_word_of("type"), lit_word_of("math"), set_word_of("id"),
                                       lit_word_of("nope")})),
                  err_cat::script, script::invalid_spec_field);
    // An id given with no type also raises invalid-spec-field.
    EXPECT_RAISES(make_error(block_of({set_word_of("id"), lit_word_of("overflow")})), err_cat::script,
                  script::invalid_spec_field);
}

TEST_F(ErrorValueTest, ReportLines) {
    Cell foo = word_of("foo");
    Cell e = raised(err_cat::script, err_id::script::no_value, &foo);
    ASSERT_EQ(type_of(e), uint32_t(type_error));
    EXPECT_EQ(form_text(e), "*** Script Error: foo has no value\n*** Where: ???\n*** Near : none");
    EXPECT_EQ(name_of(*error_t::field_at(e, error_t::field::arg1)), "foo");

    // Where: a word is formed; Near is cut at 40 characters.
    error_t::set_where(e, word_of("my-func"));
    error_t::set_where(e, word_of("not-stored"));  // only while it is none
    *error_t::field_at(e, error_t::field::near) = string_cell(std::string(45, 'n').c_str());
    // The near text molds with its opening quote plus 39 of the 45 characters, 40 in all.
    EXPECT_EQ(form_text(e), "*** Script Error: foo has no value\n*** Where: my-func\n*** Near : \"" +
                                std::string(39, 'n'));

    // The Stack line only with a stack-trace depth; Files when a block.
    *error_t::field_at(e, error_t::field::stack) = string_cell("x");  // neither level nor block
    EXPECT_EQ(error_t::stack_trace(), 0);  // no system object yet
    set_stack_trace(1);
    ASSERT_EQ(error_t::stack_trace(), 1);
    // Even with a depth of 1, a stack field holding a string adds no Stack line.
    EXPECT_EQ(form_text(e).find("*** Stack:"), std::string::npos);
}

TEST_F(ErrorValueTest, MalformedErrorsReportInvalidError) {
    Cell e = make_error(int_cell(400));
    *error_t::field_at(e, error_t::field::type) = word_of("bogus");
    // Forming an error whose type is not in the catalog reports an internal invalid-error naming
    // the bad word. It also rewrites the type field to internal, as the next check shows.
    EXPECT_EQ(form_text(e).substr(0, form_text(e).find('\n')),
              "*** Internal Error: invalid error object field value: bogus");
    EXPECT_EQ(field_name(e, error_t::field::type), "internal");

    Cell f = make_error(int_cell(400));
    *error_t::field_at(f, error_t::field::id) = word_of("bogus-id");
    std::string line = form_text(f);
    // An unknown id word is reported the same way, and the message names the id.
    EXPECT_EQ(line.substr(0, line.find('\n')), "*** Internal Error: invalid error object field value: bogus-id");
}

TEST_F(ErrorValueTest, RaisingMakesTheValue) {
    Cell five = int_cell(5);
    Cell e = raised(err_cat::math, err_id::math::overflow, &five);
    ASSERT_EQ(type_of(e), uint32_t(type_error));
    EXPECT_EQ(code_of(e), 401);
    EXPECT_EQ(int32_t(error_t::field_at(e, error_t::field::arg1)->w2), 5);
    EXPECT_EQ(type_of(*error_t::field_at(e, error_t::field::arg2)), uint32_t(type_none));
    // The words of the record's type and id are the catalog's.
    EXPECT_EQ(errors::category_word(err_cat::math).w1, error_t::catalog().w1);
    EXPECT_EQ(errors::report(errors::last_error()),
              "*** Math Error: math or number overflow\n*** Where: ???\n*** Near : none");
    // Positions outside the catalog make no value; the record still reports.
    EXPECT_EQ(type_of(raised(err_cat::math, 9)), uint32_t(type_none));
    EXPECT_EQ(errors::message_line(errors::last_error()), "*** Internal Error: invalid error object field value: 9");
}

TEST_F(ErrorValueTest, MoldComparePathsAndCollection) {
    Cell e = make_error(int_cell(400));
    // The flat mold lists all ten fields in prototype order, with type and id molded as lit-words.
    EXPECT_EQ(mold_text(e, false, false, true),
              "make error! [code: 400 type: 'math id: 'zero-divide arg1: none arg2: none arg3: none near: none "
              "where: none stack: none files: none]");
    std::string full = mold_text(e);
    // The full mold puts each field on its own indented line. The first 19 characters reach the c
    // of code.
    EXPECT_EQ(full.substr(0, 19), "make error! [\n    c");
    EXPECT_EQ(full.substr(full.size() - 2), "\n]");

    Cell same = make_error(int_cell(400));
    Cell other = make_error(int_cell(401));
    EXPECT_EQ(compare_cells(e, same, registry::op_equal), 0);
    EXPECT_NE(compare_cells(e, other, registry::op_equal), 0);
    // Compared with a plain object, the answer is not_comparable rather than unequal.
    EXPECT_EQ(compare_cells(e, make_object(block_of({})), registry::op_equal), registry::not_comparable);

    Cell stack = word_of("stack"), code = word_of("code");
    // With the same path arguments, stack raises invalid-path-set while code answers 400.
    EXPECT_RAISES(error_t::path_access(&e, &stack, nullptr, nullptr, nullptr, nullptr, -1, false, false, true, false),
                  err_cat::script, script::invalid_path_set);
    EXPECT_EQ(int32_t(error_t::path_access(&e, &code, nullptr, nullptr, nullptr, nullptr, -1, false, false, true,
                                           false)->w2),
              400);

    // An error that holds itself is molded once.
    Cell self_holding = make_error(int_cell(400));
    *error_t::field_at(self_holding, error_t::field::arg1) = self_holding;
    std::string flat = mold_text(self_holding, false, false, true);
    // The inner reference molds as ... where the cycle closes, so molding ends.
    EXPECT_NE(flat.find("arg1: ... arg2"), std::string::npos) << flat;

    // push_copy holds e on the stack through the forced collection. Forming it afterwards shows
    // its fields survived.
    Cell* kept = stack::push_copy(e);
    stress_collect();
    EXPECT_EQ(form_text(*kept), math_report);
    // An error made after the collection still finds its id word: 301 is script need-value.
    Cell again = make_error(int_cell(301));
    EXPECT_EQ(field_name(again, error_t::field::id), "need-value");
}
