// Vector and matrix helpers of the graphics core's camera and transforms (OvGraphics).
#include "OvMath.h"
#include <cmath>

// Works on the arguments alone and keeps no state, so calls need no order. Points are rows, so
// multiplying matrix a by b applies a first, then b, and a translation sits in row 3. The look-at
// builder gets its axes from the vector functions; it and both projection builders test their
// input before they write, so a -1 leaves the output as it was.
VectorD Vector_Make(double x, double y, double z) { return VectorD{x, y, z}; }
VectorD Vector_Add(VectorD a, VectorD b) { return VectorD{a.x + b.x, a.y + b.y, a.z + b.z}; }
VectorD Vector_Sub(VectorD a, VectorD b) { return VectorD{a.x - b.x, a.y - b.y, a.z - b.z}; }
VectorD Vector_Scale(VectorD a, double s) { return VectorD{a.x * s, a.y * s, a.z * s}; }
VectorD Vector_Cross(VectorD a, VectorD b)
{
    return VectorD{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double Vector_Dot(VectorD a, VectorD b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
double Vector_Length(VectorD a) { return std::sqrt(Vector_Dot(a, a)); }
VectorD Vector_Normalize(VectorD a)
{
    double length = Vector_Length(a);
    return length > 0.0 ? Vector_Scale(a, 1.0 / length) : a;
}

void Matrix_Identity(MatrixD *out)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) out->m[r][c] = r == c ? 1.0 : 0.0;
}

void Matrix_Multiply(MatrixD *out, const MatrixD *a, const MatrixD *b)
{
    // Collected in a local because out may be a or b, whose elements are still being read.
    MatrixD t;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            t.m[r][c] = a->m[r][0] * b->m[0][c] + a->m[r][1] * b->m[1][c] + a->m[r][2] * b->m[2][c] + a->m[r][3] * b->m[3][c];
    *out = t;
}

void Matrix_Transpose(MatrixD *out, const MatrixD *a)
{
    MatrixD t;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) t.m[r][c] = a->m[c][r];
    *out = t;
}

// Gauss-Jordan with partial pivoting: the transforms are small and well conditioned, and a
// singular one (an empty viewport) must be reported rather than produce infinities.
int Matrix_Inverse(MatrixD *out, const MatrixD *a)
{
    // Left half is a copy of a, right half the identity; the row steps that turn the left half
    // into the identity turn the right half into the inverse. Since out is written only at the
    // end, it may be the same matrix as a.
    double w[4][8];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
        {
            w[r][c] = a->m[r][c];
            w[r][c + 4] = r == c ? 1.0 : 0.0;
        }
    for (int col = 0; col < 4; ++col)
    {
        int pivot = col;
        // Dividing by the largest remaining value keeps rounding errors small and copes with a
        // zero on the diagonal.
        for (int r = col + 1; r < 4; ++r)
            if (std::fabs(w[r][col]) > std::fabs(w[pivot][col])) pivot = r;
        if (std::fabs(w[pivot][col]) < 1e-300) return -1;
        if (pivot != col)
            for (int c = 0; c < 8; ++c) { double s = w[col][c]; w[col][c] = w[pivot][c]; w[pivot][c] = s; }
        // Taken before the loop, which overwrites the pivot itself with 1.
        double inv = 1.0 / w[col][col];
        for (int c = 0; c < 8; ++c) w[col][c] *= inv;
        for (int r = 0; r < 4; ++r)
        {
            if (r == col || w[r][col] == 0.0) continue;
            // The factor is saved first, since the loop turns w[r][col] into 0 when c reaches col.
            double f = w[r][col];
            for (int c = 0; c < 8; ++c) w[r][c] -= f * w[col][c];
        }
    }
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) out->m[r][c] = w[r][c + 4];
    return 0;
}

void Matrix_ToFloat(MatrixF *out, const MatrixD *a)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) out->m[r][c] = static_cast<float>(a->m[r][c]);
}

void Matrix_ToDouble(MatrixD *out, const MatrixF *a)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) out->m[r][c] = a->m[r][c];
}

Vector4D Matrix_TransformPoint(const MatrixD *m, VectorD p)
{
    // The result is not divided by w; after a perspective matrix the caller has to do that.
    Vector4D v;
    v.x = p.x * m->m[0][0] + p.y * m->m[1][0] + p.z * m->m[2][0] + m->m[3][0];
    v.y = p.x * m->m[0][1] + p.y * m->m[1][1] + p.z * m->m[2][1] + m->m[3][1];
    v.z = p.x * m->m[0][2] + p.y * m->m[1][2] + p.z * m->m[2][2] + m->m[3][2];
    v.w = p.x * m->m[0][3] + p.y * m->m[1][3] + p.z * m->m[2][3] + m->m[3][3];
    return v;
}

int Matrix_LookAtLH(MatrixD *out, VectorD position, VectorD target, VectorD up)
{
    VectorD z = Vector_Normalize(Vector_Sub(target, position));
    VectorD x = Vector_Normalize(Vector_Cross(up, z));
    // Normalising leaves a zero vector at zero, so this catches a target equal to the position (z
    // is 0) and an up parallel to the view direction (the cross product is 0).
    if (Vector_Dot(z, z) == 0.0 || Vector_Dot(x, x) == 0.0) return -1;
    VectorD y = Vector_Normalize(Vector_Cross(z, x));
    // The axes stand in the columns, and the last row moves the position to the origin.
    const double rows[4][4] = {
        {x.x, y.x, z.x, 0.0},
        {x.y, y.y, z.y, 0.0},
        {x.z, y.z, z.z, 0.0},
        {-Vector_Dot(x, position), -Vector_Dot(y, position), -Vector_Dot(z, position), 1.0},
    };
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) out->m[r][c] = rows[r][c];
    return 0;
}

int Matrix_PerspectiveLH(MatrixD *out, double fov, double aspect, double zNear, double zFar)
{
    double sinHalf = std::sin(fov / 2.0);
    // Both values become divisors below.
    if (std::fabs(zFar - zNear) < 0.0001 || std::fabs(sinHalf) < 0.0001) return -1;
    double s = std::cos(fov / 2.0) / sinHalf;
    // Depth runs from 0 to 1 after the division by w. With zNear 1 and zFar 5, q is 1.25: z = 1
    // gives 1.25 - 1.25 = 0, and z = 5 gives (6.25 - 1.25) / 5 = 1.
    double q = zFar / (zFar - zNear);
    const double rows[4][4] = {
        {s * aspect, 0.0, 0.0, 0.0},
        {0.0, s, 0.0, 0.0},
        {0.0, 0.0, q, 1.0},
        {0.0, 0.0, -zNear * q, 0.0},
    };
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) out->m[r][c] = rows[r][c];
    return 0;
}

int Matrix_OrthoLH(MatrixD *out, double height, double aspect, double zNear, double zFar)
{
    if (std::fabs(zFar - zNear) < 0.0001 || height == 0.0) return -1;
    // For height 480 and aspect 0.75, x = 320 and y = 240 both map to 1. Depth is linear here and
    // w stays 1.
    const double rows[4][4] = {
        {2.0 * aspect / height, 0.0, 0.0, 0.0},
        {0.0, 2.0 / height, 0.0, 0.0},
        {0.0, 0.0, 1.0 / (zFar - zNear), 0.0},
        {0.0, 0.0, zNear / (zNear - zFar), 1.0},
    };
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) out->m[r][c] = rows[r][c];
    return 0;
}

void Matrix_Viewport(MatrixD *out, double cx, double cy, double w, double h)
{
    Matrix_Identity(out);
    // With centre (320, 240) and size 640 x 480, clip point (-1, 1) lands on pixel (0, 0) and (1,
    // -1) on (640, 480).
    out->m[0][0] = w / 2.0;
    out->m[1][1] = -h / 2.0;
    out->m[3][0] = cx;
    out->m[3][1] = cy;
}
