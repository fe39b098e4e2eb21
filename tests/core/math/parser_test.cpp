// The formula language: every error text of the tokenizer and parser, precedence and grouping,
// bare words, units, the depth bound, and the number formatter.
#include "math/parser.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "math/number_text.h"

namespace {

using nucleo::math::check;
using nucleo::math::Node;
using nucleo::math::number_text;
using nucleo::math::parse;

// A compact text of a tree: numbers by number_text, channels as "name"[unit], calls as NAME(a,b),
// negation as neg(x), binary operators as (l op r).
std::string show(const Node& n) {
    // Each binary node gets its own parentheses, so two different groupings can never print the
    // same text.
    switch (n.kind) {
        case Node::Num:
            return number_text(n.value);
        case Node::Chan:
            // The unit is optional, and a channel without one prints no brackets at all, which
            // keeps it distinct from one with an empty unit.
            return "\"" + n.name + "\"" + (n.unit ? "[" + *n.unit + "]" : "");
        case Node::Neg:
            return "neg(" + show(n.args[0]) + ")";
        case Node::Bin:
            return "(" + show(n.args[0]) + " " + n.name + " " + show(n.args[1]) + ")";
        case Node::Call: {
            std::string s = n.name + "(";
            for (std::size_t i = 0; i < n.args.size(); ++i) s += (i ? "," : "") + show(n.args[i]);
            return s + ")";
        }
    }
    return {};
}

// A failed parse comes back as its message behind a prefix, so a wrong expectation shows the
// reason in the test output instead of reading an absent tree.
std::string tree(const std::string& formula) {
    auto r = parse(formula);
    return r ? show(*r) : "ERRO: " + r.error();
}

struct ErrorCase {
    // The formula as a user would type it.
    const char* formula;
    // The complete expected message, compared as a whole.
    const char* text;
};

TEST(MathParser, EveryErrorTextIsWordedExactly) {
    // Several rows sit on a boundary between two messages. "ABS(" ends where an argument should
    // begin and is incomplete, while ABS("x" only lacks its parenthesis. In 1e the number ends at
    // 1, and e is then reported as a word without a parenthesis, not as leftover text. The digit
    // in 1٣ is numeric but not ASCII, so it joins the number and makes it invalid. Messages about
    // a call or an unknown function repeat the name as typed.
    const ErrorCase cases[] = {
        {"", "Fórmula incompleta"},
        {"   \t\n", "Fórmula incompleta"},
        {"\"Speed * 2", "Aspas sem fechar: \"Speed * 2"},
        {"$Ficha$ + 1", "Itens da ficha ($…$) ainda não são aceitos"},
        {"\"x\"[km/h", "Colchete sem fechar"},
        {"1.2.3", "Número inválido: 1.2.3"},
        {"1٣", "Número inválido: 1٣"},
        {"3 = 4", "Caractere inesperado: ="},
        {"2 % 3", "Caractere inesperado: %"},
        {"20°", "Caractere inesperado: °"},
        {"\"a\" & \"b\"", "Caractere inesperado: &"},
        {". 5", "Caractere inesperado: ."},
        {"RPM * 2", "Esperava \"(\" depois de RPM"},
        {"1e", "Esperava \"(\" depois de e"},
        {"(1 + 2", "Falta fechar parêntese"},
        {"ABS(\"x\"", "Falta fechar parêntese em ABS(…)"},
        {"abs(\"x\" \"y\")", "Falta fechar parêntese em abs(…)"},
        {"ABS(", "Fórmula incompleta"},
        {"chf(\"x\")", "CHF(…) (canal pela função AiM) ainda não é aceito"},
        {"Lut(1, 2)", "Tabelas (LUT) ainda não são aceitas"},
        {"foo(\"x\")", "Função não suportada: foo"},
        {"2 + )", "Fórmula inválida perto de rp"},
        {"2 + * 3", "Fórmula inválida perto de op(\"*\")"},
        {"[km/h]", "Fórmula inválida perto de unit(\"km/h\")"},
        {", 1", "Fórmula inválida perto de comma"},
        {"\"Speed\" \"RPM\"", "Sobra texto depois da fórmula"},
        {"1 2", "Sobra texto depois da fórmula"},
    };
    for (const auto& c : cases) {
        // check answers an empty optional for a valid formula, so a row that unexpectedly parses
        // fails here too.
        EXPECT_EQ(check(c.formula), std::optional<std::string>(c.text)) << c.formula;
    }
}

TEST(MathParser, TokenizerErrorComesBeforeAnyParseError) {
    // The text has both an unclosed call and a stray sign. The sign is reported although it comes
    // last, because the whole text is split into tokens before parsing starts.
    EXPECT_EQ(check("ABS( 3 = "), std::optional<std::string>("Caractere inesperado: ="));
}

TEST(MathParser, PrecedenceAndGrouping) {
    // Powers group to the right, so 2 ^ 3 ^ 2 means 2 ^ 9, and they bind tighter than a minus or !
    // in front. The other operators group to the left, comparisons included. Spellings are unified
    // in the tree: &&, and become AND, gt becomes >, ! becomes a NOT call, and ; separates
    // arguments like a comma. A leading plus leaves no node.
    const std::pair<const char*, const char*> cases[] = {
        {"2 ^ 3 ^ 2", "(2.0 ^ (3.0 ^ 2.0))"},
        {"-2 ^ 2", "neg((2.0 ^ 2.0))"},
        {"2 ^ -1", "(2.0 ^ neg(1.0))"},
        {"!\"a\" ^ \"b\"", "NOT((\"a\" ^ \"b\"))"},
        {"1 + 2 * 3", "(1.0 + (2.0 * 3.0))"},
        {"1 - 2 - 3", "((1.0 - 2.0) - 3.0)"},
        {"\"a\" and \"b\" or \"c\"", "((\"a\" AND \"b\") OR \"c\")"},
        {"\"a\" OR \"b\" AND \"c\"", "(\"a\" OR (\"b\" AND \"c\"))"},
        {"\"a\" || \"b\" && \"c\"", "(\"a\" OR (\"b\" AND \"c\"))"},
        {"\"a\" xor \"b\"", "(\"a\" XOR \"b\")"},
        {"\"a\" gt 3", "(\"a\" > 3.0)"},
        {"1 < 2 < 3", "((1.0 < 2.0) < 3.0)"},
        {"\"a\" Ne 1 == 0", "((\"a\" != 1.0) == 0.0)"},
        {"+-+5", "neg(5.0)"},
        {"--5", "neg(neg(5.0))"},
        {"(((7)))", "7.0"},
        {"AND(\"a\", \"b\")", "AND(\"a\",\"b\")"},
        {"Lt(1; 2)", "LT(1.0,2.0)"},
        {"LAPTIME()", "LAPTIME()"},
    };
    for (const auto& [formula, want] : cases) EXPECT_EQ(tree(formula), want) << formula;
}

TEST(MathParser, NumbersFollowTheDecimalRule) {
    // A number too large or too small for a double is not an error: it becomes infinity or zero.
    const std::pair<const char*, const char*> cases[] = {
        {"1e3", "1000.0"},    {"1E+3", "1000.0"}, {"5.", "5.0"},     {".5", "0.5"},
        {"2.5e-3", "0.0025"}, {"1e999", "inf"},   {"1e-999", "0.0"},
    };
    for (const auto& [formula, want] : cases) EXPECT_EQ(tree(formula), want) << formula;
}

TEST(MathParser, UnitsAndQuotes) {
    EXPECT_EQ(tree("\"Speed\"[km/h] / 3.6"), "(\"Speed\"[km/h] / 3.6)");
    // Spaces before the bracket and just inside it are not part of the unit.
    EXPECT_EQ(tree("\"Speed\" [ km/h ]"), "\"Speed\"[km/h]");
    EXPECT_EQ(tree("“Speed”"), "\"Speed\"");
    // Straight and curly quotes may be mixed, as any of them can close a name.
    EXPECT_EQ(tree("\"Speed”"), "\"Speed\"");
    // An empty name is valid grammar; whether such a channel exists is not the parser's concern.
    EXPECT_EQ(tree("\"\""), "\"\"");
    EXPECT_EQ(tree("\"Temp Água\" + 1"), "(\"Temp Água\" + 1.0)");
}

TEST(MathParser, FunctionNamesIgnoreCaseIncludingNonAsciiIdentifiers) {
    EXPECT_EQ(tree("abs(\"x\")"), tree("ABS(\"x\")"));
    EXPECT_EQ(tree("Lap_Integ(1)"), "LAP_INTEG(1.0)");
    // The accented word is read as one identifier and reaches the function lookup, so it fails as
    // an unknown function rather than as an unexpected character.
    EXPECT_EQ(check("água(1)"), std::optional<std::string>("Função não suportada: água"));
    EXPECT_EQ(tree("percentile(\"x\", 50)"), "PERCENTILE(\"x\",50.0)");
}

TEST(MathParser, BareWordArgumentsBecomeHashNames) {
    // The hash prefix keeps the bare word lap apart from a channel quoted as "lap".
    EXPECT_EQ(tree("IF(\"x\" > 1, lap, 0)"), "IF((\"x\" > 1.0),\"#lap\",0.0)");
    // A word operator is not a bare word: AND alone is an operator with nothing around it.
    EXPECT_EQ(check("MIN(and, 1)"), std::optional<std::string>("Esperava \"(\" depois de and"));
    auto t = parse("IF(\"x\" > 1, lap, 0)");
    ASSERT_TRUE(t);
    // The marked name is listed with the real channels, so a caller that wants only real ones has
    // to drop it.
    EXPECT_EQ(Node::channels(*t), (std::vector<std::string>{"x", "#lap"}));
}

TEST(MathParser, ChannelsAreListedDepthFirstWithRepeats) {
    auto t = parse("\"b\" + MAX(\"a\", -\"b\") * \"c\"[m]");
    ASSERT_TRUE(t);
    // The order is that of the text: left operand, the call's arguments, then the right operand.
    // Units are not part of the names, and the second "b" stays.
    EXPECT_EQ(Node::channels(*t), (std::vector<std::string>{"b", "a", "b", "c"}));
}

TEST(MathParser, DeepNestingIsRefusedInsteadOfExhaustingTheStack) {
    const std::string deep_text = "Fórmula aninhada demais: o limite é de 100 níveis";
    // Parentheses, signs and calls each recurse in their own way, so each needs its own proof that
    // the limit stops it.
    EXPECT_EQ(check(std::string(100000, '(') + "1" + std::string(100000, ')')), deep_text);
    EXPECT_EQ(check(std::string(100000, '-') + "1"), deep_text);
    std::string calls;
    for (int i = 0; i < 5000; ++i) calls += "ABS(";
    calls += "1" + std::string(5000, ')');
    EXPECT_EQ(check(calls), deep_text);
    // Formulas of everyday depth are far below the bound.
    EXPECT_EQ(check(std::string(90, '(') + "1" + std::string(90, ')')), std::nullopt);
    std::string sum = "1";
    for (int i = 0; i < 90; ++i) sum += "+1";
    // Ninety additions in a row pass as well, because the terms of a sum do not nest.
    EXPECT_EQ(check(sum), std::nullopt);
}

// A chain of one level's operators is not nesting: a sum of thousands of terms parses, and its
// tree counts as two levels however long it is. What sits inside the chain still counts.
TEST(MathParser, LongChainsOfOneLevelAreNotNesting) {
    // The word operators carry spaces so that they do not run into the neighbouring 1.
    for (const char* op : {"+", "-", "*", "/", " AND ", " || ", " XOR ", "<", " EQ "}) {
        SCOPED_TRACE(op);
        std::string chain = "\"a\"";
        for (int i = 0; i < 50000; ++i) chain += op + std::string("1");
        auto t = parse(chain);
        ASSERT_TRUE(t) << t.error();
        // One level for the chain and one for its operands, although the tree is 50000 nodes deep
        // on its left side. Code that walks such a tree by plain recursion would need a stack of
        // that depth.
        EXPECT_EQ(t->depth, 2);
        // The root's right operand is the last 1. Grouped to the right it would be the rest of the
        // chain, a binary node.
        EXPECT_EQ(t->args[1].kind, Node::Num);  // grouped to the left
    }
    std::string mixed = "1";
    // Plus and minus share a level, so alternating them still makes one chain.
    for (int i = 0; i < 20000; ++i) mixed += i % 2 ? "-2" : "+3";
    EXPECT_EQ(check(mixed), std::nullopt);
    // A chain inside 98 parentheses is still within the bound; its operands' nesting counts.
    std::string inner = "1";
    for (int i = 0; i < 1000; ++i) inner += "+1";
    // 98 parentheses and the two levels of the chain reach exactly the limit of 100.
    EXPECT_EQ(check(std::string(98, '(') + inner + std::string(98, ')')), std::nullopt);
    const std::string deep_text = "Fórmula aninhada demais: o limite é de 100 níveis";
    // Here the nesting is inside the last operand: its 100 parentheses and the sum around them
    // exceed the limit, however flat the rest is.
    EXPECT_EQ(check(inner + "+" + std::string(100, '(') + "1" + std::string(100, ')')), deep_text);
    std::string nested = "1";
    // Each round puts the previous text in parentheses inside a new sum, so this is real nesting
    // and not one long chain.
    for (int i = 0; i < 150; ++i) nested = "1+(" + nested + ")";
    EXPECT_EQ(check(nested), deep_text);
}

TEST(MathNumberText, WritesShortestDigitsWithAFractionOrAnExponent) {
    // Plain notation covers 1e-4 up to just below 1e16, as the rows on both sides of each limit
    // show. Outside that range an exponent of at least two digits is written, and a mantissa of
    // one digit gets no fraction.
    const std::pair<double, const char*> cases[] = {
        {1, "1.0"},
        {0, "0.0"},
        {-0.2, "-0.2"},
        {0.1, "0.1"},
        {1e-4, "0.0001"},
        {9.99e-5, "9.99e-05"},
        {1e15, "1000000000000000.0"},
        {1e16, "1e+16"},
        {0.00001, "1e-05"},
        {-2.5e-7, "-2.5e-07"},
        {1234567.5, "1234567.5"},
        {NAN, "nan"},
        {INFINITY, "inf"},
        {-INFINITY, "-inf"},
    };
    for (const auto& [x, want] : cases) EXPECT_EQ(number_text(x), want);
}

}  // namespace
