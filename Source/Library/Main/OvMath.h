// Vectors and 4 x 4 matrices for the camera and transform settings of the graphics core, in
// the row-vector convention (a point is a row vector multiplied from the left; translation in
// the fourth row). Double precision for the settings, single precision for the device.
#pragma once

struct VectorD { double x, y, z; };
struct Vector4D { double x, y, z, w; };
struct MatrixD { double m[4][4]; };
struct MatrixF { float m[4][4]; };

VectorD Vector_Make(double x, double y, double z);
VectorD Vector_Add(VectorD a, VectorD b);
VectorD Vector_Sub(VectorD a, VectorD b);
VectorD Vector_Scale(VectorD a, double s);
VectorD Vector_Cross(VectorD a, VectorD b);
double Vector_Dot(VectorD a, VectorD b);
double Vector_Length(VectorD a);
VectorD Vector_Normalize(VectorD a); // a zero vector stays zero

void Matrix_Identity(MatrixD *out);
void Matrix_Multiply(MatrixD *out, const MatrixD *a, const MatrixD *b); // out = a x b; out may alias
void Matrix_Transpose(MatrixD *out, const MatrixD *a);
int Matrix_Inverse(MatrixD *out, const MatrixD *a); // -1 when singular (out untouched)
void Matrix_ToFloat(MatrixF *out, const MatrixD *a);
void Matrix_ToDouble(MatrixD *out, const MatrixF *a);
// Row vector (x, y, z, 1) times the matrix.
Vector4D Matrix_TransformPoint(const MatrixD *m, VectorD p);

// Left-handed look-at: 0, or -1 (nothing written) when position, target and up do not span.
int Matrix_LookAtLH(MatrixD *out, VectorD position, VectorD target, VectorD up);
// Perspective with aspect = height / width (x scaled by cot(fov/2) x aspect); -1 when refused.
int Matrix_PerspectiveLH(MatrixD *out, double fov, double aspect, double zNear, double zFar);
int Matrix_OrthoLH(MatrixD *out, double height, double aspect, double zNear, double zFar);
// Maps clip space to pixels: centre (cx, cy), size (w, h), y pointing down.
void Matrix_Viewport(MatrixD *out, double cx, double cy, double w, double h);
