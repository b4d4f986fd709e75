// Small value types of the engine: vectors, colours, rotations and affine matrices.
#pragma once

#include <cmath>

namespace nacre {

struct Vector2 {
    float x = 0, y = 0;
    constexpr Vector2() = default;
    constexpr Vector2(float x_, float y_) : x(x_), y(y_) {}
    constexpr Vector2 operator+(Vector2 o) const { return {x + o.x, y + o.y}; }
    constexpr Vector2 operator-(Vector2 o) const { return {x - o.x, y - o.y}; }
    constexpr Vector2 operator*(float s) const { return {x * s, y * s}; }
    constexpr Vector2 operator/(float s) const { return {x / s, y / s}; }
    constexpr Vector2 scale(Vector2 o) const { return {x * o.x, y * o.y}; }
    // Compares exactly, without a tolerance, so results that differ by rounding are unequal.
    constexpr bool operator==(const Vector2&) const = default;
    float magnitude() const { return std::sqrt(x * x + y * y); }
};

struct Vector3 {
    float x = 0, y = 0, z = 0;
    constexpr Vector3() = default;
    constexpr Vector3(float x_, float y_, float z_ = 0) : x(x_), y(y_), z(z_) {}
    // Implicit on purpose of use: a Vector2 can be passed where a Vector3 is wanted, and gets z =
    // 0.
    constexpr Vector3(Vector2 v) : x(v.x), y(v.y), z(0) {}
    constexpr Vector3 operator+(Vector3 o) const { return {x + o.x, y + o.y, z + o.z}; }
    constexpr Vector3 operator-(Vector3 o) const { return {x - o.x, y - o.y, z - o.z}; }
    constexpr Vector3 operator*(float s) const { return {x * s, y * s, z * s}; }
    constexpr Vector3 scale(Vector3 o) const { return {x * o.x, y * o.y, z * o.z}; }
    constexpr Vector2 xy() const { return {x, y}; }
    constexpr bool operator==(const Vector3&) const = default;
    float magnitude() const { return std::sqrt(x * x + y * y + z * z); }
};

// The default, opaque white, is neutral under multiplication: tinting with it changes nothing.
// Products aren't clamped.
struct Color {
    float r = 1, g = 1, b = 1, a = 1;
    constexpr bool operator==(const Color&) const = default;
    constexpr Color operator*(Color o) const { return {r * o.r, g * o.g, b * o.b, a * o.a}; }
};

// The default is the identity. The rotation methods expect unit length and don't normalise.
struct Quaternion {
    float x = 0, y = 0, z = 0, w = 1;
    constexpr bool operator==(const Quaternion&) const = default;

    // Euler angles in degrees, applied z, then x, then y (the usual game-engine order).
    static Quaternion euler(Vector3 degrees)
    {
        // Converts degrees to radians and halves them in one step, since a quaternion stores half
        // angles. 90 degrees becomes pi/4, with sine and cosine both about 0.707.
        constexpr float k = 3.14159265358979f / 360.0f;
        float cx = std::cos(degrees.x * k), sx = std::sin(degrees.x * k);
        float cy = std::cos(degrees.y * k), sy = std::sin(degrees.y * k);
        float cz = std::cos(degrees.z * k), sz = std::sin(degrees.z * k);
        Quaternion qx{sx, 0, 0, cx}, qy{0, sy, 0, cy}, qz{0, 0, sz, cz};
        // The right-hand factor of a product acts first, so this line sets the order and
        // eulerAngles must be changed along with it.
        return qy * qx * qz;
    }
    Vector3 eulerAngles() const
    {
        constexpr float toDeg = 180.0f / 3.14159265358979f;
        float sinX = 2 * (w * x - y * z);
        // Rounding can push the sine slightly past 1, where asin would give NaN.
        sinX = sinX > 1 ? 1 : (sinX < -1 ? -1 : sinX);
        // asin gives -90 to 90 degrees, so a larger x comes back as other angles for the same
        // rotation: (120, 0, 0) reads as about (60, 180, 180).
        float ex = std::asin(sinX);
        float ey = std::atan2(2 * (w * y + x * z), 1 - 2 * (x * x + y * y));
        float ez = std::atan2(2 * (w * z + x * y), 1 - 2 * (x * x + z * z));
        // Brings negative angles into 0 to 360, so -30 reads as 330.
        auto wrap = [](float d) { return d < 0 ? d + 360.0f : d; };
        return {wrap(ex * toDeg), wrap(ey * toDeg), wrap(ez * toDeg)};
    }
    constexpr Quaternion operator*(const Quaternion& q) const
    {
        return {w * q.x + x * q.w + y * q.z - z * q.y, w * q.y - x * q.z + y * q.w + z * q.x,
                w * q.z + x * q.y - y * q.x + z * q.w, w * q.w - x * q.x - y * q.y - z * q.z};
    }
    // This is the conjugate, which equals the inverse just for a unit quaternion.
    constexpr Quaternion inverse() const { return {-x, -y, -z, w}; }
    constexpr Vector3 rotate(Vector3 v) const
    {
        // v' = v + 2w(q x v) + 2 q x (q x v)
        Vector3 q{x, y, z};
        // t is 2(q x v), computed once and used twice below. For 90 degrees about z and v = (1, 0,
        // 0), t is about (0, 1.414, 0) and the result is (0, 1, 0).
        Vector3 t{2 * (q.y * v.z - q.z * v.y), 2 * (q.z * v.x - q.x * v.z), 2 * (q.x * v.y - q.y * v.x)};
        return {v.x + w * t.x + (q.y * t.z - q.z * t.y), v.y + w * t.y + (q.z * t.x - q.x * t.z),
                v.z + w * t.z + (q.x * t.y - q.y * t.x)};
    }
    // An exact test: w = -1 is the same rotation but gives false.
    constexpr bool isIdentity() const { return x == 0 && y == 0 && z == 0 && w == 1; }
};

// Affine transform: a 3x3 linear part (rotation times scale, column-major) and a translation.
struct Affine {
    float m[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    Vector3 t;

    static Affine trs(Vector3 pos, const Quaternion& rot, Vector3 scale)
    {
        Affine a;
        // Each column is where a scaled axis lands after rotation. Scale therefore acts first,
        // along the object's own axes, then rotation, then translation.
        Vector3 cx = rot.rotate({scale.x, 0, 0});
        Vector3 cy = rot.rotate({0, scale.y, 0});
        Vector3 cz = rot.rotate({0, 0, scale.z});
        a.m[0] = cx.x, a.m[1] = cx.y, a.m[2] = cx.z;
        a.m[3] = cy.x, a.m[4] = cy.y, a.m[5] = cy.z;
        a.m[6] = cz.x, a.m[7] = cz.y, a.m[8] = cz.z;
        a.t = pos;
        return a;
    }
    // Leaves the translation out, as directions and offsets need; points go through apply.
    Vector3 linear(Vector3 v) const
    {
        return {m[0] * v.x + m[3] * v.y + m[6] * v.z, m[1] * v.x + m[4] * v.y + m[7] * v.z,
                m[2] * v.x + m[5] * v.y + m[8] * v.z};
    }
    Vector3 apply(Vector3 v) const { return linear(v) + t; }
    // The result applies o first and then this, so a parent's transform stands on the left of its
    // child's.
    Affine operator*(const Affine& o) const
    {
        Affine r;
        for (int c = 0; c < 3; ++c) {
            Vector3 col = linear({o.m[c * 3], o.m[c * 3 + 1], o.m[c * 3 + 2]});
            r.m[c * 3] = col.x, r.m[c * 3 + 1] = col.y, r.m[c * 3 + 2] = col.z;
        }
        // The inner translation passes through the whole outer transform: with scale 2 and offset
        // 5 outside and offset 3 inside, it is 2 * 3 + 5 = 11.
        r.t = apply(o.t);
        return r;
    }
    Affine inverse() const
    {
        const float* a = m;
        float det = a[0] * (a[4] * a[8] - a[7] * a[5]) - a[3] * (a[1] * a[8] - a[7] * a[2]) +
                    a[6] * (a[1] * a[5] - a[4] * a[2]);
        Affine r;
        // A flattened matrix, such as one with a zero scale, has no inverse, and the identity is
        // returned instead. The bound is absolute: a uniform scale of 0.00005 has a determinant
        // near 1.25e-13 and counts as flat.
        if (std::fabs(det) < 1e-12f)
            return r;
        float id = 1.0f / det;
        // The nine entries are the transposed cofactors divided by the determinant.
        r.m[0] = (a[4] * a[8] - a[7] * a[5]) * id;
        r.m[1] = (a[7] * a[2] - a[1] * a[8]) * id;
        r.m[2] = (a[1] * a[5] - a[4] * a[2]) * id;
        r.m[3] = (a[6] * a[5] - a[3] * a[8]) * id;
        r.m[4] = (a[0] * a[8] - a[6] * a[2]) * id;
        r.m[5] = (a[3] * a[2] - a[0] * a[5]) * id;
        r.m[6] = (a[3] * a[7] - a[6] * a[4]) * id;
        r.m[7] = (a[6] * a[1] - a[0] * a[7]) * id;
        r.m[8] = (a[0] * a[4] - a[3] * a[1]) * id;
        // Undoing v' = Lv + t gives v = inverse(L)v' - inverse(L)t, so the linear part of r must
        // be filled in before this line.
        r.t = r.linear(t) * -1.0f;
        return r;
    }
};

struct Vector4 {
    float x = 0, y = 0, z = 0, w = 0;
    constexpr Vector4() = default;
    constexpr Vector4(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}
    constexpr bool operator==(const Vector4&) const = default;
};

// An axis-aligned rectangle: position of its lower-left corner and its size.
struct Rect {
    float x = 0, y = 0, width = 0, height = 0;
    constexpr Rect() = default;
    constexpr Rect(float x_, float y_, float w_, float h_) : x(x_), y(y_), width(w_), height(h_) {}
    // The far edge is derived, so changing x moves the rectangle and keeps its width.
    constexpr float xMax() const { return x + width; }
    constexpr float yMax() const { return y + height; }
    constexpr bool operator==(const Rect&) const = default;
};

// NaN fails both comparisons and passes through unchanged.
inline float clamp01(float v) { return v < 0 ? 0 : (v > 1 ? 1 : v); }

inline float dot(Vector3 a, Vector3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vector3 cross(Vector3 a, Vector3 b)
{
    // Order matters: x cross y gives +z, and swapping the arguments flips the sign.
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
// The unit vector along v; zero for a zero vector.
inline Vector3 normalized(Vector3 v)
{
    float m = v.magnitude();
    // The bound avoids dividing by zero, and also turns vectors of length 1e-20 or less into zero.
    return m > 1e-20f ? v * (1.0f / m) : Vector3{};
}

// A projective 4 x 4 matrix, column-major (m[column * 4 + row]), acting on column vectors.
struct Matrix4x4 {
    float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

    float& at(int row, int column) { return m[column * 4 + row]; }
    float at(int row, int column) const { return m[column * 4 + row]; }
    static Matrix4x4 fromAffine(const Affine& a)
    {
        // Starts from the identity, so the bottom row stays 0, 0, 0, 1 and a point's w is left
        // unchanged.
        Matrix4x4 r;
        for (int c = 0; c < 3; ++c)
            for (int k = 0; k < 3; ++k)
                r.m[c * 4 + k] = a.m[c * 3 + k];
        r.m[12] = a.t.x, r.m[13] = a.t.y, r.m[14] = a.t.z;
        return r;
    }
    // As with Affine, the right-hand matrix acts first.
    Matrix4x4 operator*(const Matrix4x4& o) const
    {
        Matrix4x4 r;
        for (int c = 0; c < 4; ++c)
            for (int row = 0; row < 4; ++row)
                r.m[c * 4 + row] = at(row, 0) * o.at(0, c) + at(row, 1) * o.at(1, c) + at(row, 2) * o.at(2, c) +
                                   at(row, 3) * o.at(3, c);
        return r;
    }
    Vector4 operator*(Vector4 v) const
    {
        return {m[0] * v.x + m[4] * v.y + m[8] * v.z + m[12] * v.w, m[1] * v.x + m[5] * v.y + m[9] * v.z + m[13] * v.w,
                m[2] * v.x + m[6] * v.y + m[10] * v.z + m[14] * v.w, m[3] * v.x + m[7] * v.y + m[11] * v.z + m[15] * v.w};
    }
    // w = 1 brings in the translation column. The result isn't divided by w, so after a projection
    // the caller does that to get a position.
    Vector4 apply(Vector3 p) const { return *this * Vector4{p.x, p.y, p.z, 1}; }
};

} // namespace nacre
