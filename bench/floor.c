/* The floor of a safe copy: what sorvalen-cli does for each file of a tree and nothing else, so
 * that the benchmark can tell the cost of the protocol from the cost of the program around it.
 * Per file: the source opened without following links and locked shared, fstat, a hidden 0600
 * copy created exclusively and locked, the data (copy_file_range, else read/write), the mode,
 * the source's extended attributes listed, the times, the rename into place; folders made as
 * they are met; one syncfs per 1,000 files and at the end, as the copies are flushed in groups.
 * With --unnamed, the copy is made without a name (O_TMPFILE, no lock) and linked into place
 * through /proc/self/fd instead, as sorvalen-cli does for new destinations where it can; with
 * --unnamed-empty-path it is linked by its descriptor (AT_EMPTY_PATH, which needs
 * CAP_DAC_READ_SEARCH).
 *
 * usage: floor [--unnamed | --unnamed-empty-path] SOURCE-FOLDER DESTINATION-FOLDER
 *        (the destination must not exist) */
#define _GNU_SOURCE
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

static char buffer[1 << 20];
static long files;
static int unnamed;

static int fail(const char* what, const char* name) {
    fprintf(stderr, "floor: %s %s: %s\n", what, name, strerror(errno));
    return -1;
}

static int copy_file(int from_dir, int to_dir, const char* name) {
    const int in = openat(from_dir, name, O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (in < 0) return fail("open", name);
    struct stat st;
    if (flock(in, LOCK_SH | LOCK_NB) != 0 || fstat(in, &st) != 0) return fail("lock", name);
    char temp[300];
    snprintf(temp, sizeof temp, ".floor-%ld.part", files);
    int out;
    if (unnamed) {
        out = openat(to_dir, ".", O_RDWR | O_TMPFILE | O_CLOEXEC, 0600);
        if (out < 0) return fail("create", name);
    } else {
        out = openat(to_dir, temp, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (out < 0) return fail("create", temp);
        if (flock(out, LOCK_EX | LOCK_NB) != 0) return fail("lock", temp);
    }
    off_t left = st.st_size;
    while (left > 0) {
        ssize_t n = copy_file_range(in, NULL, out, NULL, (size_t)left, 0);
        if (n < 0 && (errno == EXDEV || errno == EOPNOTSUPP || errno == EINVAL)) {
            n = read(in, buffer, sizeof buffer);
            if (n > 0 && write(out, buffer, (size_t)n) != n) return fail("write", temp);
        }
        if (n <= 0) break;
        left -= n;
    }
    char names[4096];
    flistxattr(in, names, sizeof names);
    fchmod(out, st.st_mode & 07777);
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    futimens(out, times);
    if (unnamed == 2) {
        if (linkat(out, "", to_dir, name, AT_EMPTY_PATH) != 0) return fail("link", name);
    } else if (unnamed) {
        char self[64];
        snprintf(self, sizeof self, "/proc/self/fd/%d", out);
        if (linkat(AT_FDCWD, self, to_dir, name, AT_SYMLINK_FOLLOW) != 0) return fail("link", name);
    } else if (renameat(to_dir, temp, to_dir, name) != 0) {
        return fail("rename", name);
    }
    close(out);
    close(in);
    if (++files % 1000 == 0) syncfs(to_dir);
    return 0;
}

static int copy_tree(int from_dir, int to_dir) {
    DIR* dir = fdopendir(dup(from_dir));
    if (!dir) return fail("opendir", "");
    struct dirent* entry;
    while ((entry = readdir(dir)) != NULL) {
        const char* name = entry->d_name;
        if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0) continue;
        if (entry->d_type == DT_DIR) {
            if (mkdirat(to_dir, name, 0700) != 0) return fail("mkdir", name);
            const int sub_from = openat(from_dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            const int sub_to = openat(to_dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub_from < 0 || sub_to < 0) return fail("open folder", name);
            if (copy_tree(sub_from, sub_to) != 0) return -1;
            close(sub_from);
            close(sub_to);
        } else if (entry->d_type == DT_REG) {
            if (copy_file(from_dir, to_dir, name) != 0) return -1;
        }
    }
    closedir(dir);
    return 0;
}

int main(int argc, char** argv) {
    if (argc == 4 && strcmp(argv[1], "--unnamed") == 0) {
        unnamed = 1;
        argv++;
        argc--;
    } else if (argc == 4 && strcmp(argv[1], "--unnamed-empty-path") == 0) {
        unnamed = 2;
        argv++;
        argc--;
    }
    if (argc != 3) {
        fprintf(stderr,
                "usage: floor [--unnamed | --unnamed-empty-path] SOURCE-FOLDER DESTINATION-FOLDER\n");
        return 2;
    }
    const int from = open(argv[1], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (from < 0 || mkdir(argv[2], 0700) != 0) return fail("open", argv[1]) ? 1 : 1;
    const int to = open(argv[2], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (to < 0) return 1;
    const int result = copy_tree(from, to);
    syncfs(to);
    return result == 0 ? 0 : 1;
}
