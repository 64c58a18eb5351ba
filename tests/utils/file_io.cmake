# file_io_test replaces open, fstat, lseek, pread, pwrite, write and fsync with
# wrappers that can inject short counts, interruptions and errors. The file code
# comes from the static core library, so the linker redirects its calls too.
target_link_options(file_io_test PRIVATE
  "LINKER:--wrap=open,--wrap=fstat,--wrap=lseek,--wrap=pread,--wrap=pwrite,--wrap=write,--wrap=fsync")
