// Grammar (loosest first; every binary level groups to the left):
//   formula := or ; or := xor {OR xor} ; xor := and {XOR and} ; and := cmp {AND cmp}
//   cmp := sum {(< > <= >= == !=) sum} ; sum := prod {(+ -) prod} ; prod := unary {(* /) unary}
//   unary := "-" unary | "+" unary | "!" unary | primary ["^" unary]
//   primary := num | str [unit] | ident "(" args ")" | "(" or ")"
// A word operator (AND, LT, …) may stand where its symbol does; a bare identifier as a whole call
// argument is a bare word, kept as a channel named "#" + the identifier.
#include "math/parser.h"

#include <algorithm>
#include <array>

#include "math/unicode/unicode.h"

namespace nucleo::math {

namespace {

// The number is written out in the text and does not follow kMaxDepth by itself; change the two
// together.
const char* const kDepthText = "Fórmula aninhada demais: o limite é de 100 níveis";

// function_names hands out this list as it stands, while is_function also accepts PERCENTILE. A
// name added here passes the parser at once, but evaluating it fails until Context::call has a
// branch for it.
const std::vector<std::string> kFunctions = {
    "IF",        "LT",          "GT",         "LE",          "GE",       "EQ",           "NE",
    "AND",       "OR",          "XOR",        "NOT",         "ABS",      "SQRT",         "EXP",
    "LN",        "LOG",         "CEIL",       "FLOOR",       "POW",      "MIN",          "MAX",
    "AVG",       "SIN",         "COS",        "TAN",         "ASIN",     "ACOS",         "ATAN",
    "ATAN2",     "DERIV",       "INTEG",      "LAP_INTEG",   "CR_INTEG", "CR_LAP_INTEG", "INTEGABS",
    "HIGH_PASS", "LOW_PASS",    "BAND_PASS",  "MEDIAN_FILT", "ROLL_AVG", "EMA",          "FIR",
    "LAPTIME",   "SESSIONTIME", "TIME_SHIFT", "LAP_MAX",     "LAP_MIN",  "LAP_AVG",
};

// Operators of each binary level, loosest first.
const std::array<std::vector<std::string>, 6> kLevels = {{
    {"OR"},
    {"XOR"},
    {"AND"},
    {"<", ">", "<=", ">=", "==", "!="},
    {"+", "-"},
    {"*", "/"},
}};

// Depth first, left to right, with a stack of its own: a long chain is a deep left spine.
void collect(const Node& tree, std::vector<std::string>& out) {
    std::vector<const Node*> todo{&tree};
    while (!todo.empty()) {
        const Node* n = todo.back();
        todo.pop_back();
        if (n->kind == Node::Chan) {
            out.push_back(n->name);
            continue;
        }
        // Children are pushed right to left so that the leftmost is popped first; for a + b the
        // stack gives a, then b.
        for (auto a = n->args.rbegin(); a != n->args.rend(); ++a) todo.push_back(&*a);
    }
}

// Counts one level of parser recursion for as long as it lives.
class Nest {
public:
    // Raising the count here and lowering it in the destructor keeps it correct on every return
    // path, errors included.
    explicit Nest(int& n) : n_(n) { ++n_; }
    ~Nest() { --n_; }
    // The count already includes the level just entered, so exactly kMaxDepth levels are accepted.
    bool too_deep() const { return n_ > kMaxDepth; }

private:
    int& n_;
};

// `chained`: `l` is the chain built so far at this level, so only `r` adds a level.
Node make_bin(std::string op, Node l, Node r, bool chained) {
    Node b;
    b.kind = Node::Bin;
    b.name = std::move(op);
    // In a + b + c + d each further link adds only its right operand's depth, so the chain stays
    // at 2. In a + (b + c) the right side is itself of depth 2, which makes 3.
    b.depth = chained ? std::max(l.depth, 1 + r.depth) : 1 + std::max(l.depth, r.depth);
    b.args.reserve(2);
    // Operands are moved in one by one because Node cannot be copied, which rules out an
    // initializer list.
    b.args.push_back(std::move(l));
    b.args.push_back(std::move(r));
    return b;
}

Node make_one(Node::Kind kind, std::string name, Node x) {
    Node n;
    n.kind = kind;
    n.name = std::move(name);
    n.depth = 1 + x.depth;
    n.args.push_back(std::move(x));
    return n;
}

}  // namespace

Node::~Node() {
    // Leaves and moved-from nodes end here, and this is what stops the recursion.
    if (args.empty()) return;
    // Children are taken apart with a stack of our own, so a chain of any length is dropped
    // without one destructor call per link.
    std::vector<Node> todo = std::move(args);
    while (!todo.empty()) {
        Node n = std::move(todo.back());
        todo.pop_back();
        // The children move to the stack before n goes out of scope, so n's own destructor finds
        // no arguments and returns at once.
        for (Node& a : n.args) todo.push_back(std::move(a));
        n.args.clear();
    }
}

std::vector<std::string> Node::channels(const Node& tree) {
    std::vector<std::string> out;
    collect(tree, out);
    return out;
}

const std::vector<std::string>& function_names() { return kFunctions; }

bool is_function(const std::string& upper_name) {
    return upper_name == "PERCENTILE" ||
           std::find(kFunctions.begin(), kFunctions.end(), upper_name) != kFunctions.end();
}

std::optional<std::string> word_op(const std::string& ident) {
    // Any letter case is accepted. Symbols are spelled as in kLevels, so level_op can look the
    // result up directly and Context::call can pass it to bin_op.
    const std::string u = unicode::upper(ident);
    if (u == "AND" || u == "XOR" || u == "OR") return u;
    if (u == "LT") return "<";
    if (u == "GT") return ">";
    if (u == "LE") return "<=";
    if (u == "GE") return ">=";
    if (u == "EQ") return "==";
    if (u == "NE") return "!=";
    return std::nullopt;
}

util::Result<Node, std::string> parse(const std::string& formula) {
    // The whole text is split into tokens first, so a bad token near the end is reported ahead of
    // a grammar error near the start.
    auto tokens = tokenize(formula);
    if (!tokens) return util::err(std::move(tokens.error()));
    return Parser(std::move(*tokens)).formula();
}

std::optional<std::string> check(const std::string& formula) {
    // Only the grammar, the nesting and the function names are tested; channel names and argument
    // counts are not looked at until evaluation.
    auto r = parse(formula);
    if (r) return std::nullopt;
    return std::move(r.error());
}

Parser::R Parser::formula() {
    R tree = or_expr();
    if (!tree) return tree;
    // or_expr stops at the first token it cannot use, so anything left over means the text was not
    // one single formula.
    if (p_ < t_.size()) {
        // An identifier left over is most likely an unquoted channel name ("1e", "2 Speed").
        if (t_[p_].kind == Tok::Ident && !(p_ + 1 < t_.size() && t_[p_ + 1].kind == Tok::Lp)) {
            return util::err("Esperava \"(\" depois de " + t_[p_].text);
        }
        return util::err(std::string("Sobra texto depois da fórmula"));
    }
    return tree;
}

Parser::R Parser::or_expr() {
    // Whole formulas, parentheses and call arguments all enter here. The count must be tested
    // before going deeper, since it is what bounds the call stack: parentheses leave no node, so
    // the depth of the finished tree would not show them.
    Nest nest(nesting_);
    if (nest.too_deep()) return util::err(std::string(kDepthText));
    return level(0);
}

std::optional<std::string> Parser::level_op(int which) const {
    if (p_ >= t_.size()) return std::nullopt;
    const Tok& t = t_[p_];
    std::optional<std::string> op;
    if (t.kind == Tok::Op) {
        op = t.text == "&&" ? "AND" : t.text == "||" ? "OR" : t.text;
    } else if (t.kind == Tok::Ident) {
        op = word_op(t.text);
    }
    if (!op) return std::nullopt;
    // Only looks at the token without consuming it. An operator of another level ends the loop in
    // level() and is left for a caller: in a * b + c the product level stops at + and the sum
    // level takes it.
    const auto& list = kLevels[which];
    if (std::find(list.begin(), list.end(), *op) == list.end()) return std::nullopt;
    return op;
}

Parser::R Parser::level(int which) {
    // Operands come from the next tighter level, and those of * and / from unary().
    auto operand = [&]() { return which + 1 < 6 ? level(which + 1) : unary(); };
    R left = operand();
    if (!left) return left;
    Node l = std::move(*left);
    bool chained = false;
    while (auto op = level_op(which)) {
        ++p_;
        R right = operand();
        if (!right) return right;
        // The result so far becomes the left operand, so 8 - 3 - 2 is (8 - 3) - 2 = 3. Comparisons
        // chain the same way: 1 < 3 < 2 compares the 1 from 1 < 3 with 2 and gives 1.
        l = make_bin(*op, std::move(l), std::move(*right), chained);
        chained = true;
        // The nesting count alone does not cover this: a + b * c has depth 3 although only one
        // level of or_expr was entered.
        if (l.depth > kMaxDepth) return util::err(std::string(kDepthText));
    }
    return l;
}

Parser::R Parser::unary() {
    if (at(Tok::Op)) {
        const std::string op = t_[p_].text;
        if (op == "-" || op == "+" || op == "!") {
            ++p_;
            Nest nest(nesting_);
            if (nest.too_deep()) return util::err(std::string(kDepthText));
            // The operand is a full unary including its power, so -2^2 is -(2^2) = -4. A plus sign
            // leaves no node behind.
            R x = unary();
            if (!x || op == "+") return x;
            Node n = op == "-" ? make_one(Node::Neg, {}, std::move(*x))
                               : make_one(Node::Call, "NOT", std::move(*x));
            if (n.depth > kMaxDepth) return util::err(std::string(kDepthText));
            return n;
        }
    }
    R base = primary();
    if (!base) return base;
    if (at(Tok::Op) && t_[p_].text == "^") {
        ++p_;
        Nest nest(nesting_);
        if (nest.too_deep()) return util::err(std::string(kDepthText));
        // Reading the exponent with unary() allows 2^-1 and groups powers to the right: 2^3^2 is
        // 2^9 = 512.
        R exp = unary();
        if (!exp) return exp;
        Node n = make_bin("^", std::move(*base), std::move(*exp), false);
        if (n.depth > kMaxDepth) return util::err(std::string(kDepthText));
        return n;
    }
    return base;
}

Parser::R Parser::primary() {
    if (p_ >= t_.size()) return util::err(std::string("Fórmula incompleta"));
    const Tok& t = t_[p_];
    switch (t.kind) {
        case Tok::Num: {
            Node n;
            n.kind = Node::Num;
            n.value = t.num;
            ++p_;
            return n;
        }
        case Tok::Str: {
            Node n;
            n.kind = Node::Chan;
            n.name = t.text;
            ++p_;
            if (at(Tok::Unit)) n.unit = t_[p_++].text;
            return n;
        }
        case Tok::Ident: {
            const std::string written = t.text;
            // A name without "(" is refused here; channel names have to be quoted strings, apart
            // from the bare words that call() picks out itself.
            if (p_ + 1 >= t_.size() || t_[p_ + 1].kind != Tok::Lp) {
                return util::err("Esperava \"(\" depois de " + written);
            }
            p_ += 2;
            return call(written);
        }
        case Tok::Lp: {
            ++p_;
            // The inner tree is returned as it is, so parentheses shape the grouping without
            // adding a node.
            R inner = or_expr();
            if (!inner) return inner;
            if (!at(Tok::Rp)) return util::err(std::string("Falta fechar parêntese"));
            ++p_;
            return inner;
        }
        default:
            return util::err("Fórmula inválida perto de " + describe(t));
    }
}

Parser::R Parser::call(const std::string& written) {
    // On entry p_ is just past the opening parenthesis. The node gets the upper-case name that
    // Context::call compares with, while error texts use the name as written.
    const std::string name = unicode::upper(written);
    if (name == "CHF") {
        return util::err(std::string("CHF(…) (canal pela função AiM) ainda não é aceito"));
    }
    if (name == "LUT") return util::err(std::string("Tabelas (LUT) ainda não são aceitas"));
    const std::string unclosed = "Falta fechar parêntese em " + written + "(…)";
    Node n;
    n.kind = Node::Call;
    n.name = name;
    // An empty argument list is accepted, as LAPTIME() needs.
    if (!at(Tok::Rp)) {
        while (true) {
            // A bare word must be the whole argument, so a comma or ")" has to follow it. Operator
            // words are left to or_expr, which rejects them as operands.
            const bool bare = at(Tok::Ident) && p_ + 1 < t_.size() &&
                              (t_[p_ + 1].kind == Tok::Comma || t_[p_ + 1].kind == Tok::Rp) &&
                              !word_op(t_[p_].text);
            if (bare) {
                Node w;
                w.kind = Node::Chan;
                w.name = "#" + t_[p_].text;
                n.args.push_back(std::move(w));
                ++p_;
            } else {
                R arg = or_expr();
                if (!arg) return arg;
                n.depth = std::max(n.depth, 1 + arg->depth);
                n.args.push_back(std::move(*arg));
            }
            if (p_ >= t_.size()) return util::err(unclosed);
            if (!at(Tok::Comma)) break;
            // After a comma another argument is required: in MIN("a",) the ")" reaches primary(),
            // which reports it.
            ++p_;
        }
    }
    if (!at(Tok::Rp)) return util::err(unclosed);
    ++p_;
    // Bare words do not raise the depth in the loop, so a call holding nothing else is set to 2
    // here, the same as for one quoted channel.
    if (n.depth < 2 && !n.args.empty()) n.depth = 2;
    if (n.depth > kMaxDepth) return util::err(std::string(kDepthText));
    // Tested after the arguments and the closing parenthesis, so errors inside the arguments are
    // reported before an unknown name.
    if (!is_function(name)) return util::err("Função não suportada: " + written);
    return n;
}

}  // namespace nucleo::math
