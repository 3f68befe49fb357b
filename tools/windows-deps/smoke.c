/* Writes a NetCDF-4 file with one deflated float variable, reads it back
 * and checks values and compression, so the static Windows libraries are
 * known to work end to end. tools/windows-deps/build.sh builds and runs it:
 *   smoke.exe <file.nc>
 */
#include <netcdf.h>
#include <stdio.h>

#define NY 3
#define NX 4

static int fail(const char *what, int status) {
  fprintf(stderr, "smoke: %s: %s\n", what, nc_strerror(status));
  return 1;
}

int main(int argc, char **argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: smoke <file.nc>\n");
    return 2;
  }
  const char *path = argv[1];
  float values[NY][NX];
  for (int y = 0; y < NY; ++y)
    for (int x = 0; x < NX; ++x)
      values[y][x] = (float)(y * NX + x) + 0.5f;

  int ncid, dims[2], varid, status;
  if ((status = nc_create(path, NC_CLOBBER | NC_NETCDF4, &ncid)))
    return fail("nc_create", status);
  if ((status = nc_def_dim(ncid, "y", NY, &dims[0])) ||
      (status = nc_def_dim(ncid, "x", NX, &dims[1])))
    return fail("nc_def_dim", status);
  if ((status = nc_def_var(ncid, "grid", NC_FLOAT, 2, dims, &varid)))
    return fail("nc_def_var", status);
  if ((status = nc_def_var_deflate(ncid, varid, 1, 1, 5)))
    return fail("nc_def_var_deflate", status);
  if ((status = nc_put_var_float(ncid, varid, &values[0][0])))
    return fail("nc_put_var_float", status);
  if ((status = nc_close(ncid)))
    return fail("nc_close", status);

  /* Read back through the library too: a file only ncdump on Linux can read
     would hide a broken reader on Windows. */
  float back[NY][NX];
  int shuffle, deflate, level;
  if ((status = nc_open(path, NC_NOWRITE, &ncid)))
    return fail("nc_open", status);
  if ((status = nc_inq_varid(ncid, "grid", &varid)))
    return fail("nc_inq_varid", status);
  if ((status = nc_inq_var_deflate(ncid, varid, &shuffle, &deflate, &level)))
    return fail("nc_inq_var_deflate", status);
  if ((status = nc_get_var_float(ncid, varid, &back[0][0])))
    return fail("nc_get_var_float", status);
  if ((status = nc_close(ncid)))
    return fail("nc_close", status);
  if (!deflate || level != 5) {
    fprintf(stderr, "smoke: variable is not deflated (deflate %d, level %d)\n", deflate, level);
    return 1;
  }
  for (int y = 0; y < NY; ++y)
    for (int x = 0; x < NX; ++x)
      if (back[y][x] != values[y][x]) {
        fprintf(stderr, "smoke: value [%d][%d] is %g, not %g\n", y, x, back[y][x], values[y][x]);
        return 1;
      }
  printf("smoke: wrote and read %s with netCDF %s\n", path, nc_inq_libvers());
  return 0;
}
