"""Prints the constants of tonekit's sine and base-2 exponential kernels.

Everything is derived from pi and ln 2 computed here with exact integer
arithmetic (Machin's formula and an atanh series), so no constant is typed
by hand; only the sine's minimax polynomial needs mpmath (Debian
python3-mpmath) for its Remez exchange. Output: C++ declarations with
hexadecimal float literals.
"""
from fractions import Fraction

BITS = 400
ONE = 1 << BITS


def arctan_inverse(n):
    """atan(1/n) * 2^BITS, truncated."""
    total, term, k, sign = 0, ONE // n, 1, 1
    n2 = n * n
    while term:
        total += sign * (term // k)
        term //= n2
        k += 2
        sign = -sign
    return total


def atanh_inverse(n):
    """atanh(1/n) * 2^BITS, truncated."""
    total, term, k = 0, ONE // n, 1
    n2 = n * n
    while term:
        total += term // k
        term //= n2
        k += 2
    return total


PI = Fraction(16 * arctan_inverse(5) - 4 * arctan_inverse(239), ONE)
LN2 = Fraction(2 * atanh_inverse(3), ONE)  # ln 2 = 2 atanh(1/3)


def to_double(value):
    """Nearest double to a Fraction (Python's float() rounds correctly)."""
    return float(value)


def hex_literal(x):
    return x.hex().replace("0x1.", "0x1.").replace("p+", "p+").rstrip()


def split(value, chunk_bits, parts):
    """value as parts of chunk_bits significant bits each, then a double."""
    pieces = []
    rest = value
    for _ in range(parts):
        exponent = rest.numerator.bit_length() - rest.denominator.bit_length()
        scale = Fraction(2) ** (chunk_bits - 1 - exponent)
        piece = Fraction(int(rest * scale), 1) / scale  # truncated to chunk_bits
        pieces.append(piece)
        rest -= piece
    pieces.append(Fraction(to_double(rest)))
    return pieces


def main():
    print("// Adding and removing 1.5 * 2^52 rounds a double of magnitude below 2^51")
    print("// to an integer, which the low bits of the sum then hold.")
    print(f"inline constexpr double round_shift = 0x1.8p52;  // {float.fromhex('0x1.8p52')!r}")
    print()
    print("// pi as the nearest double and the nearest double to what is left.")
    pi_high = to_double(PI)
    pi_low = to_double(PI - Fraction(pi_high))
    print(f"inline constexpr double pi_high = {pi_high.hex()};  // {pi_high!r}")
    print(f"inline constexpr double pi_low = {pi_low.hex()};  // {pi_low!r}")
    print(f"inline constexpr double inverse_pi = {to_double(1 / PI).hex()};  // {to_double(1 / PI)!r}")
    pi_tail = to_double(PI - Fraction(pi_high) - Fraction(pi_low))
    print("// What pi_high and pi_low leave of pi, for the vector kernels' wide")
    print("// reduction: 2^24 <= |x| < 2^44 makes |k| up to 2^43.")
    print(f"inline constexpr double pi_tail = {pi_tail.hex()};  // {pi_tail!r}")
    print()
    print("// pi in three parts: two of 30 bits, so k * part is exact for |k| < 2^23,")
    print("// for a reduction without fused multiply-adds.")
    for i, piece in enumerate(split(PI, 30, 2), start=1):
        print(f"inline constexpr double pi_part{i} = {float(piece).hex()};  // {float(piece)!r}")
    print()
    print("// pi in four parts for the wide reduction without fused multiply-adds:")
    print("// three of 30 bits (the first two pi_part1 and pi_part2), so kh * part and")
    print("// kl * part are exact for k = kh + kl, kh a multiple of 2^21 below 2^43")
    print("// and |kl| <= 2^20.")
    wide = split(PI, 30, 3)
    for i, piece in enumerate(wide[2:], start=3):
        print(f"inline constexpr double pi_wide_part{i} = {float(piece).hex()};  // {float(piece)!r}")
    print("// Adding and removing 1.5 * 2^73 rounds k to a multiple of 2^21.")
    print(f"inline constexpr double wide_split_shift = 0x1.8p73;  // {float.fromhex('0x1.8p73')!r}")
    print()
    coefficients, error = sin_minimax()
    print("// sin(r) ~ r + r^3 * (m3 + m5 r^2 + ... + m13 r^10) for |r| <= pi / 2:")
    print(f"// minimax for relative error, below 2^{error:.1f} with these doubles.")
    for n, c in zip(range(3, 15, 2), coefficients):
        print(f"inline constexpr double sin_m{n} = {c.hex()};  // {c!r}")
    print()
    print("// pi / 32 in four parts: three of 24 bits, so k * part is exact for |k| < 2^29.")
    for i, piece in enumerate(split(PI / 32, 24, 3), start=1):
        print(f"inline constexpr double pi_over_32_part{i} = {float(piece).hex()};  // {float(piece)!r}")
    print(f"inline constexpr double thirty_two_over_pi = {to_double(32 / PI).hex()};  // {to_double(32 / PI)!r}")
    print(f"inline constexpr double pi_over_32 = {to_double(PI / 32).hex()};  // {to_double(PI / 32)!r}")
    print()
    print("// sin(i * pi / 32) for i = 0..63, nearest doubles.")
    print("inline constexpr double sin_i_pi_over_32[64] = {")
    for i in range(64):
        print(f"    {sin_fraction(PI * i / 32).hex()},")
    print("};")
    print()
    print("// Taylor coefficients: (-1)^n / (2n+1)! and (-1)^n / (2n)!.")
    fact = 1
    for n in range(1, 12):
        fact *= n
        if n in (3, 5, 7, 9):
            c = to_double(Fraction((-1) ** ((n - 1) // 2), fact))
            print(f"inline constexpr double sin_c{n} = {c.hex()};  // {c!r}")
        if n in (2, 4, 6, 8):
            c = to_double(Fraction((-1) ** (n // 2), fact))
            print(f"inline constexpr double cos_c{n} = {c.hex()};  // {c!r}")
    print()
    print("// (ln 2)^n / n! for n = 0..14: 2^f = sum c_n f^n.")
    fact = 1
    for n in range(0, 15):
        if n:
            fact *= n
        c = to_double(LN2 ** n / fact)
        print(f"inline constexpr double exp2_c{n} = {c.hex()};  // {c!r}")
    print()
    words = []
    two_over_pi = 2 / PI
    for _ in range(8):
        two_over_pi *= 1 << 32
        word = int(two_over_pi)
        words.append(word)
        two_over_pi -= word
    print("// The first 256 bits of the fraction of 2/pi, most significant first.")
    print("inline constexpr std::uint32_t two_over_pi_bits[8] = {")
    print("    " + ", ".join(f"0x{w:08X}" for w in words) + ",")
    print("};")


def sin_minimax(degree=5):
    """Remez exchange for P of the given degree in z = r^2, minimising the
    relative error of r + r^3 P(z) against sin r on |r| <= pi/2 (plus a
    little slack). Returns P's coefficients as doubles, and log2 of the
    relative error that those doubles reach."""
    import mpmath as mp  # only this step needs more than exact rationals

    mp.mp.dps = 60
    limit = (mp.pi / 2 * (1 + mp.mpf(2) ** -20)) ** 2

    def target(z):
        r = mp.sqrt(z)
        return (mp.sin(r) - r) / r**3

    def weight(z):
        r = mp.sqrt(z)
        return r**3 / mp.sin(r)

    def error(c, z):
        return weight(z) * (target(z) - mp.polyval(c[::-1], z))

    count = degree + 2
    grid = [limit * k / 4000 for k in range(1, 4001)]
    points = [limit * (1 - mp.cos(mp.pi * (i + mp.mpf(1) / 2) / count)) / 2 for i in range(count)]
    for _ in range(20):
        rows = [[weight(z) * z**j for j in range(degree + 1)] + [(-1) ** i]
                for i, z in enumerate(points)]
        solution = mp.lu_solve(mp.matrix(rows), mp.matrix([weight(z) * target(z) for z in points]))
        c = [solution[j] for j in range(degree + 1)]
        values = [error(c, z) for z in grid]
        extrema = []
        for k, v in enumerate(values):
            neighbours = values[max(k - 1, 0):k + 2]
            if abs(v) == max(abs(u) for u in neighbours):
                if extrema and mp.sign(extrema[-1][1]) == mp.sign(v):
                    if abs(v) > abs(extrema[-1][1]):
                        extrema[-1] = (grid[k], v)
                else:
                    extrema.append((grid[k], v))
        while len(extrema) > count:
            extrema.pop(0 if abs(extrema[0][1]) < abs(extrema[-1][1]) else -1)
        if len(extrema) < count:
            break
        points = [z for z, _ in extrema]
    doubles = [float(x) for x in c]
    worst = max(abs(error([mp.mpf(d) for d in doubles], z)) for z in grid)
    return doubles, float(mp.log(worst, 2))


def sin_fraction(angle):
    """sin of a Fraction angle to about 2^-BITS, as a Fraction."""
    total, term, n = Fraction(0), angle, 1
    while abs(term) > Fraction(1, ONE):
        total += term
        term = -term * angle * angle / ((n + 1) * (n + 2))
        n += 2
    return to_double(total)


if __name__ == "__main__":
    main()
