import static org.velmora.internal.columnar.NativeInterface.*;

import java.nio.file.Files;
import java.nio.file.Path;

// Every spelling of one root directory reaches the one registry of that root,
// on a root that exists and on one that does not exist yet: a partition made
// through the plain path is found, listed, refused a second time and dropped
// through the other spelling, also through a storage opened after the first
// partition made the root.
final class RootCases {
    private RootCases() {}

    private static final String[] SPELLINGS = {
        "with a trailing separator", "with a trailing '.'", "through '..' of a missing directory",
        "through '..' of itself", "through a link to it", "through a link to its parent",
        "relative to the working directory",
    };

    static void run() throws Exception {
        for (boolean exists : new boolean[] {true, false}) {
            for (String how : SPELLINGS) {
                String label = (exists ? "an existing root" : "a root not made yet") + " spelled " + how;
                JniTestMain.run(label, () -> {
                    Path parent = Fixture.newRoot();
                    Path root = parent.resolve("root");
                    if (exists) {
                        Files.createDirectory(root);
                    }
                    shared(root, spell(how, parent), exists);
                });
            }
        }
    }

    // parent/root spelled another way; a link it needs is made in parent.
    private static String spell(String how, Path parent) throws Exception {
        Path root = parent.resolve("root");
        return switch (how) {
            case "with a trailing separator" -> root + "/";
            case "with a trailing '.'" -> root + "/.";
            case "through '..' of a missing directory" -> parent + "/missing/../root";
            case "through '..' of itself" -> root + "/../root//";
            case "through a link to it" -> Files.createSymbolicLink(parent.resolve("link"), root).toString();
            case "through a link to its parent" -> Files.createSymbolicLink(parent.resolve("up"), parent) + "/root";
            case "relative to the working directory" ->
                Path.of("").toAbsolutePath().relativize(parent.toAbsolutePath()) + "/./root";
            default -> throw new AssertionError(how);
        };
    }

    private static int catalogRows(long storage) {
        long catalog = getAllTablePartitions(storage);
        int rows = Fixture.scan(createCursor(catalog, 1, null), 3, new int[1]).size();
        releaseTablePartition(catalog);
        return rows;
    }

    private static void shared(Path root, String other, boolean exists) {
        long plain = createStorage(root.toString());
        long spelled = createStorage(other);
        Fixture.expect(exists, Files.exists(root));

        long p = Fixture.createPartition(plain, 1);
        Fixture.expectTrue(p != 0, "partition made through the plain path");
        long later = createStorage(other);
        for (long s : new long[] {spelled, later}) {
            long same = getTablePartition(s, Fixture.TABLE, 1);
            Fixture.expect(p, same);
            releaseTablePartition(same);
            Fixture.expect(1, catalogRows(s));
            Fixture.expect(0L, Fixture.createPartition(s, 1));
        }

        dropTablePartition(spelled, Fixture.TABLE, 1);
        Fixture.expect(0, catalogRows(plain));
        releaseTablePartition(p);
        Fixture.expect(0L, getTablePartition(plain, Fixture.TABLE, 1));
        Fixture.expect(0L, getTablePartition(later, Fixture.TABLE, 1));
        Fixture.expectTrue(!Files.exists(root.resolve(Integer.toString(Fixture.TABLE)).resolve("1")),
                           "dropped partition removed");
        releaseStorage(later);
        releaseStorage(spelled);
        releaseStorage(plain);
    }
}
