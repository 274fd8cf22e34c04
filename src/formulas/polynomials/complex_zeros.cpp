/*
 * Isolates the zeros of integer polynomials in the upper half-plane by bisecting boxes, using
 * exact sign counts taken along their edges. The real axis comes first; the degree left over gives
 * the number of conjugate pairs, and a box is grown until it holds them. Horizontal splits cut it
 * into rows of height 1, vertical splits cut the rows into unit squares, and zeros on a cutting
 * line are entered separately. Edges borrow their lines, so a line must outlive each box built on
 * it. Exact integer zeros interrupt the search by exception; isolate_factor_zeros divides them out
 * and starts again.
 */
#include "formulas/polynomials/complex_zeros.h"

#include <deque>
#include <utility>

#include "core/console.h"
#include "core/exceptions.h"
#include "formulas/polynomials/complex_lines.h"
#include "formulas/polynomials/real_zeros.h"

namespace kvp::Polynomials {

// Compares x0, x1, y0 and y1 in that order, so two keys share a map entry exactly when all four
// bounds agree.
bool ZeroBoxKeyLess::operator()(const ZeroBoxKey& a, const ZeroBoxKey& b) const {
    int c = SimpleInt::compare(a.x0, b.x0);
    if (c == 0) c = SimpleInt::compare(a.x1, b.x1);
    if (c == 0) c = SimpleInt::compare(a.y0, b.y0);
    if (c == 0) c = SimpleInt::compare(a.y1, b.y1);
    return c < 0;
}

namespace {


SimpleInt plus_one(const SimpleInt& x) { return x + SimpleInt(1); }

// Box sides start as powers of two and are halved down to 1, so wherever a box is split a + b is
// even and the shift loses nothing: [-4, 4] splits at 0, then [0, 4] at 2.
SimpleInt midpoint(const SimpleInt& a, const SimpleInt& b) {
    SimpleInt m = a + b;
    m.shr(1);
    return m;
}

int64_t changes(const ComplexLine& line, const SimpleInt& t) {
    int sign0 = 0;
    return SturmSequence::sign_changes(line.pair_sequence, t, sign0);
}

// How a line's parameter t maps to its point, so that an exact zero met on
// it can be reported in the upper half-plane.
enum class Direction { up, down, right, left };

// A downward point is coord - i t and a leftward one -t + i coord, so t = -3 on the downward line
// at 2 means 2 + 3i. Dropping the sign of the imaginary part is allowed because the zeros of a
// real polynomial come in conjugate pairs.
ComplexInt point_of(Direction d, const SimpleInt& coord, const SimpleInt& t) {
    switch (d) {
        case Direction::up: return {coord, magnitude(t)};
        case Direction::down: return {coord, magnitude(t)};
        case Direction::right: return {t, magnitude(coord)};
        case Direction::left: break;
    }
    return {-t, magnitude(coord)};
}

// One box side: v_start - v_end is its share of the Cauchy index. The line is borrowed, which lets
// a child box reuse or shorten its parent's side without building the line's sequences again.
struct Edge {
    SimpleInt coord;
    const ComplexLine* line;
    Direction direction;
    int64_t v_start;
    int64_t v_end;
    uint64_t zeros;
};

// Z on the edge's line in (a, b]; an exact zero leaves as its point.
uint64_t line_zeros(const ComplexLine& line, Direction d, const SimpleInt& coord, const SimpleInt& a,
                    const SimpleInt& b) {
    try {
        return count_complex_zeros_inside(line, a, b);
    } catch (const SimpleInt& t) {
        throw point_of(d, coord, t);
    }
}

// a and b are parameters, not coordinates: a downward edge takes -y1 and -y0, a leftward one -x1
// and -x0, which keeps a below b.
Edge make_edge(const SimpleInt& coord, const ComplexLine& line, Direction d, const SimpleInt& a,
               const SimpleInt& b) {
    return {coord, &line, d, changes(line, a), changes(line, b), line_zeros(line, d, coord, a, b)};
}

struct Box {
    SimpleInt x0, x1, y0, y1;
    Edge left, right, bottom, top;
};

uint64_t inside_of(const Edge& left, const Edge& right, const Edge& bottom, const Edge& top) {
    const int64_t index = (left.v_start - left.v_end) + (top.v_start - top.v_end) + (right.v_start - right.v_end) +
                          (bottom.v_start - bottom.v_end);
    const int64_t edge_zeros = static_cast<int64_t>(left.zeros + top.zeros + right.zeros + bottom.zeros);
    return compute_inside_zeros(index, edge_zeros);
}

// The isolated zeros of a whole mid line; an exact zero leaves as its point.
RealZeroMap isolate_line(const ComplexLine& line, Direction d, const SimpleInt& coord) {
    try {
        return isolate_all_real_zeros(line.gcd_sequence);
    } catch (const SimpleInt& t) {
        throw point_of(d, coord, t);
    }
}

void split_box_vertically(const IntegerPolynomial& P, ZeroBoxMap& map, uint64_t count, const Box& box);

// count is the number of zeros strictly inside box. It divides into c_low below J, O on J and the
// remainder above, which is what allows the early return after the lower half.
void split_box_horizontally(const IntegerPolynomial& P, ZeroBoxMap& map, uint64_t count, const Box& box) {
    if (count == 0) return;
    if (SimpleInt::compare(plus_one(box.y0), box.y1) == 0) {
        split_box_vertically(P, map, count, box);
        return;
    }
    const SimpleInt J = midpoint(box.y0, box.y1);
    const ComplexLine M(horizontal_line_right(P, J));
    const uint64_t O = line_zeros(M, Direction::right, J, box.x0, box.x1);
    if (O > 0) {
        // Every zero off the real axis lies strictly inside the first box,
        // whose x0 and x1 every horizontal split keeps.
        for (const auto& [key, n] : isolate_line(M, Direction::right, J)) {
            map[ZeroBoxKey{key.first, key.second, J, J}] += n;
        }
    }
    const Edge& L = box.left;
    const Edge& R = box.right;
    {
        Box low{box.x0, box.x1, box.y0, J,
                make_edge(L.coord, *L.line, L.direction, box.y0, J),
                make_edge(R.coord, *R.line, R.direction, -J, -box.y0),
                box.bottom,
                Edge{J, &M, Direction::right, changes(M, box.x0), changes(M, box.x1), O}};
        const uint64_t c_low = inside_of(low.left, low.right, low.bottom, low.top);
        split_box_horizontally(P, map, c_low, low);
        // Nothing is left above J, as with count 3, 2 below and 1 on J, so the second line need
        // not be built.
        if (c_low + O == count) return;
    }
    // J is the bottom side of the upper box and is walked leftward there, so it needs a line of
    // its own. The points on it are the same, so O carries over.
    const ComplexLine M2(horizontal_line_left(P, J));
    Box high{box.x0, box.x1, J, box.y1,
             make_edge(L.coord, *L.line, L.direction, J, box.y1),
             make_edge(R.coord, *R.line, R.direction, -box.y1, -J),
             Edge{J, &M2, Direction::left, changes(M2, -box.x1), changes(M2, -box.x0), O},
             box.top};
    split_box_horizontally(P, map, inside_of(high.left, high.right, high.bottom, high.top), high);
}

// Expects a box of height 1, as split_box_horizontally hands it over: both the unit-square entry
// and the lookup by (y0, y1) depend on that.
void split_box_vertically(const IntegerPolynomial& P, ZeroBoxMap& map, uint64_t count, const Box& box) {
    if (count == 0) return;
    if (SimpleInt::compare(plus_one(box.x0), box.x1) == 0) {
        // count may be above 1: zeros that share a unit square are entered together and not
        // separated further.
        map[ZeroBoxKey{box.x0, box.x1, box.y0, box.y1}] += count;
        return;
    }
    const SimpleInt U = midpoint(box.x0, box.x1);
    const ComplexLine M(vertical_line_up(P, U));
    const uint64_t Y = line_zeros(M, Direction::up, U, box.y0, box.y1);
    if (Y > 0) {
        // Only this box's own stretch of the line: the rest belongs to the
        // boxes that split at the same U.
        const RealZeroMap zeros = isolate_line(M, Direction::up, U);
        // The map covers the whole infinite line in unit intervals, so the interval equal to this
        // row picks out the row's own zeros.
        const auto it = zeros.find(RealZeroKey{box.y0, box.y1});
        if (it != zeros.end()) map[ZeroBoxKey{U, U, box.y0, box.y1}] += it->second;
    }
    const Edge& B = box.bottom;
    const Edge& T = box.top;
    {
        Box right{U, box.x1, box.y0, box.y1,
                  Edge{U, &M, Direction::up, changes(M, box.y0), changes(M, box.y1), Y},
                  box.right,
                  make_edge(B.coord, *B.line, B.direction, -box.x1, -U),
                  make_edge(T.coord, *T.line, T.direction, U, box.x1)};
        const uint64_t c_right = inside_of(right.left, right.right, right.bottom, right.top);
        split_box_vertically(P, map, c_right, right);
        if (c_right + Y == count) return;
    }
    const ComplexLine M2(vertical_line_down(P, U));
    Box left{box.x0, U, box.y0, box.y1,
             box.left,
             Edge{U, &M2, Direction::down, changes(M2, -box.y1), changes(M2, -box.y0), Y},
             make_edge(B.coord, *B.line, B.direction, -U, -box.x0),
             make_edge(T.coord, *T.line, T.direction, box.x0, U)};
    split_box_vertically(P, map, inside_of(left.left, left.right, left.bottom, left.top), left);
}

// The first of [-2, 2] x [0, 2], [-4, 4] x [0, 4], ... that holds pairs zeros
// strictly inside, with the zeros on its left, right and top edges passed as
// 0. Past the Cauchy bound every zero lies strictly inside, so a count that
// still falls short there can only come from a broken sequence: growing
// further would never end. The box's edges point into lines.
Box search_first_box(const IntegerPolynomial& P, const ComplexLine& B, uint64_t pairs, std::deque<ComplexLine>& lines) {
    const SimpleInt limit = cauchy_bound(P);
    const SimpleInt y0(0);
    SimpleInt x0(-1), x1(1);
    for (;;) {
        x0.shl(1);
        x1.shl(1);
        const SimpleInt& y1 = x1;
        // The previous round's edges point into lines and become invalid here. The box finally
        // returned stays usable only while lines and B are left alone.
        lines.clear();
        lines.emplace_back(vertical_line_up(P, x0));
        lines.emplace_back(vertical_line_down(P, x1));
        lines.emplace_back(horizontal_line_right(P, y1));
        Edge l = make_edge(x0, lines[0], Direction::up, y0, y1);
        Edge r = make_edge(x1, lines[1], Direction::down, -y1, -y0);
        Edge b = make_edge(y0, B, Direction::left, -x1, -x0);
        Edge t = make_edge(y1, lines[2], Direction::right, x0, x1);
        if (inside_of(l, r, b, t) == pairs) {
            // When pairs counts all zeros above the axis, none can remain on these three sides.
            // The bottom side keeps its real zeros, which the index of the boxes along the axis
            // must still subtract.
            l.zeros = 0;
            r.zeros = 0;
            t.zeros = 0;
            return Box{x0, x1, y0, y1, l, r, b, t};
        }
        if (SimpleInt::compare(x1, limit) >= 0) {
            throw AlgorithmFailedException("isolate_zeros_square_free()",
                                           "The zero count does not settle at the Cauchy bound.");
        }
    }
}
}  // namespace

// By Sturm's theorem the sign changes lost from minus to plus infinity are the distinct zeros: 3
// at one end and 1 at the other mean 2. An empty gcd_sequence counts as no zeros.
uint64_t count_complex_zeros_inside(const ComplexLine& line) {
    if (line.gcd_sequence.empty()) return 0;
    const int64_t a = SturmSequence::changes_at_minus_infinity(line.gcd_sequence);
    const int64_t b = SturmSequence::changes_at_plus_infinity(line.gcd_sequence);
    if (a < b) {
        throw AlgorithmFailedException("count_complex_zeros_inside()",
                                       "Sturm sequence returned inconsistent # of sign-flips.");
    }
    return static_cast<uint64_t>(a - b);
}

uint64_t count_complex_zeros_inside(const ComplexLine& line, const SimpleInt& a, const SimpleInt& b) {
    if (line.gcd_sequence.empty()) return 0;
    const int64_t va = SturmSequence::sign_changes_checked(line.gcd_sequence, a);
    const int64_t vb = SturmSequence::sign_changes_checked(line.gcd_sequence, b);
    if (va < vb) {
        throw AlgorithmFailedException("count_complex_zeros_inside()",
                                       "Sturm sequence returned inconsistent # of sign-flips.");
    }
    return static_cast<uint64_t>(va - vb);
}

// A zero strictly inside adds 2 to the index and one on the boundary adds 1, so index 5 with 1
// edge zero gives (5 - 1) / 2 = 2. A value that is negative, too small or of the wrong parity
// shows that the counts contradict each other, and it is refused.
uint64_t compute_inside_zeros(int64_t index, int64_t edge_zeros) {
    if (index < 0) throw AlgorithmFailedException("compute_inside_zeros()", "Cauchy Index is negative.");
    if (index < edge_zeros) {
        throw AlgorithmFailedException("compute_inside_zeros()", "Cauchy Index is larger than edge zeros.");
    }
    if ((index - edge_zeros) % 2 != 0) {
        throw AlgorithmFailedException("compute_inside_zeros()", "Adjusted Cauchy Index is not a multiple of 2.");
    }
    return static_cast<uint64_t>((index - edge_zeros) / 2);
}

uint64_t count_zeros_inside_rectangle(const SimpleInt& x0, const ComplexLine& left, const SimpleInt& x1,
                                      const ComplexLine& right, const SimpleInt& y0, const ComplexLine& bottom,
                                      const SimpleInt& y1, const ComplexLine& top) {
    const Edge l = make_edge(x0, left, Direction::up, y0, y1);
    const Edge r = make_edge(x1, right, Direction::down, -y1, -y0);
    const Edge b = make_edge(y0, bottom, Direction::left, -x1, -x0);
    const Edge t = make_edge(y1, top, Direction::right, x0, x1);
    return inside_of(l, r, b, t);
}

// Needs x0 < x1 and y0 < y1, because each edge is counted over an increasing parameter interval.
uint64_t count_zeros_in_rectangle(const IntegerPolynomial& P, const SimpleInt& x0, const SimpleInt& x1,
                                  const SimpleInt& y0, const SimpleInt& y1) {
    const ComplexLine left(vertical_line_up(P, x0));
    const ComplexLine right(vertical_line_down(P, x1));
    const ComplexLine bottom(horizontal_line_left(P, y0));
    const ComplexLine top(horizontal_line_right(P, y1));
    return count_zeros_inside_rectangle(x0, left, x1, right, y0, bottom, y1, top);
}

// P must be square-free: r counts distinct real zeros, so a repeated one would leave a gap in d -
// r that looks like non-real zeros. For x^3 - 2, d = 3 and r = 1 leave one pair.
void isolate_zeros_square_free(ZeroBoxMap& map, const IntegerPolynomial& P) {
    map.clear();
    const SimpleInt y0(0);
    const ComplexLine B(horizontal_line_left(P, y0));
    const uint64_t r = count_complex_zeros_inside(B);
    const uint64_t d = P.empty() ? 0 : P.size() - 1;
    if (d < r || (d - r) % 2 != 0) {
        throw AlgorithmFailedException("isolate_zeros_square_free()", "The # of complex zeros is not even.");
    }
    RealZeroMap real;
    try {
        real = isolate_all_real_zeros(B.gcd_sequence);
    } catch (const SimpleInt& t) {
        throw -t;
    }
    // B runs leftward, so x = -t and the bounds swap as they change sign. The zero 1.41... of x^2
    // - 2 lies at t in (-2, -1] and is entered with bounds 1 and 2.
    for (const auto& [key, n] : real) map[ZeroBoxKey{-key.second, -key.first, y0, y0}] = n;
    if (d - r < 2) return;
    const uint64_t pairs = (d - r) / 2;
    if (P.size() > 16) Console::print_warning("Unusual high order polynomial. May take time to process...");

    std::deque<ComplexLine> lines;
    split_box_horizontally(P, map, pairs, search_first_box(P, B, pairs, lines));
}

SimpleInt first_box_half_width(const IntegerPolynomial& P, uint64_t pairs) {
    const ComplexLine B(horizontal_line_left(P, SimpleInt(0)));
    std::deque<ComplexLine> lines;
    return search_first_box(P, B, pairs, lines).x1;
}

ZeroBoxMap isolate_factor_zeros(std::vector<SquareFreeFactor>& factors) {
    ZeroBoxMap result;
    while (!factors.empty()) {
        // Moved out of the list first, since P refers into factor and the emplace_back calls below
        // may reallocate the list.
        SquareFreeFactor factor = std::move(factors.back());
        factors.pop_back();
        const uint64_t m = static_cast<uint64_t>(factor.multiplicity);
        const IntegerPolynomial& P = factor.sequence[0];
        // Dropped when a zero is thrown. The divided factor is searched from the start, so entries
        // made before the throw are not counted twice.
        ZeroBoxMap partial;
        try {
            isolate_zeros_square_free(partial, P);
        } catch (const SimpleInt& x) {
            result[ZeroBoxKey{x, x, SimpleInt(0), SimpleInt(0)}] += m;
            if (P.size() >= 3) {
                factors.emplace_back(factor.multiplicity,
                                     SturmSequence::of_polynomial(IntegerPolynomial::divide_root(P, x)));
            }
            continue;
        } catch (const ComplexInt& z) {
            result[ZeroBoxKey{z.re, z.re, z.im, z.im}] += m;
            if (z.im.is_zero()) {
                // A real point met off the real-axis pass divides out once.
                if (P.size() >= 3) {
                    factors.emplace_back(factor.multiplicity,
                                         SturmSequence::of_polynomial(IntegerPolynomial::divide_root(P, z.re)));
                }
            } else if (P.size() >= 4) {
                // The division takes out z and its conjugate, so degree 3 or more is needed for
                // any zero to remain. Only z is entered in the result.
                factors.emplace_back(factor.multiplicity,
                                     SturmSequence::of_polynomial(IntegerPolynomial::divide_complex_root(P, z)));
            }
            continue;
        }
        // Adding rather than assigning matters, as zeros of different factors can share a box.
        for (const auto& [key, n] : partial) result[key] += m * n;
    }
    return result;
}

}  // namespace kvp::Polynomials
