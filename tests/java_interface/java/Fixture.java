import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;

import org.velmora.internal.columnar.NativeInterface;

// The test table (id INT32 key, v INT64, s STRING nullable), native memory
// and the checks the Java tests share. Nothing here names the exception
// class, so that a run without it on the class path can use it all.
final class Fixture {
    private Fixture() {}

    static Path work;

    static void expect(Object expected, Object actual) {
        if (!java.util.Objects.deepEquals(expected, actual)) {
            throw new AssertionError("expected <" + show(expected) + "> but was <" + show(actual) + ">");
        }
    }

    private static String show(Object o) {
        return o instanceof byte[] ? Arrays.toString((byte[]) o) : String.valueOf(o);
    }

    static void expectTrue(boolean condition, String what) {
        if (!condition) {
            throw new AssertionError(what);
        }
    }

    static long addr(ByteBuffer b) { return NativeMemory.address(b); }

    static Path newRoot() throws Exception {
        Files.createDirectories(work);
        return Files.createTempDirectory(work, "root");
    }

    static final int TABLE = 7;
    static final byte[] SCHEMA = new SchemaWriter()
        .column("id", SchemaWriter.INT32, 0, false)
        .column("v", SchemaWriter.INT64, SchemaWriter.NO_COLUMN, false)
        .column("s", SchemaWriter.STRING, SchemaWriter.NO_COLUMN, true)
        .build();

    static byte[] row(int id, long v, String s) {
        TupleWriter w = new TupleWriter().int32(id).int64(v);
        return (s == null ? w.nil() : w.string(s)).build();
    }

    static byte[] key(int id) { return new TupleWriter().int32(id).build(); }

    static long createPartition(long storage, int partition) {
        ByteBuffer schema = NativeMemory.of(SCHEMA);
        return NativeInterface.createTablePartition("t", storage, TABLE, partition, addr(schema), SCHEMA.length);
    }

    static void upsert(long p, long ts, int id, long v, String s) {
        ByteBuffer b = NativeMemory.of(row(id, v, s));
        NativeInterface.upsert(p, ts, id, ~id, addr(b), b.limit());
    }

    static boolean remove(long p, long ts, int id) {
        ByteBuffer b = NativeMemory.of(key(id));
        return NativeInterface.remove(p, ts, id, ~id, addr(b), b.limit());
    }

    // The row visible at ts as its tuple bytes; empty when there is none.
    static byte[] read(long p, long ts, int id) {
        ByteBuffer k = NativeMemory.of(key(id));
        ByteBuffer res = NativeMemory.allocate(4096);
        ByteBuffer r = NativeInterface.readRow(p, ts, addr(k), k.limit(), addr(res), 4096);
        expect(null, r);
        return NativeMemory.bytes(res, 4, res.getInt(0));
    }

    static void batch(long p, long ts, byte[] bytes) {
        ByteBuffer b = NativeMemory.of(bytes);
        NativeInterface.processBatch(p, ts, addr(b), bytes.length);
    }

    // Every row of a cursor, page by page, each as its n elements.
    static List<byte[][]> scan(long cursor, int n, int[] pages) {
        List<byte[][]> rows = new ArrayList<>();
        while (NativeInterface.cursorHasNextPage(cursor)) {
            ByteBuffer page = NativeInterface.cursorGatherTuples(cursor).order(ByteOrder.LITTLE_ENDIAN);
            int count = page.getInt(0);
            int pos = 4;
            for (int i = 0; i < count; i++) {
                int size = page.getInt(pos);
                rows.add(TupleWriter.parse(NativeMemory.bytes(page, pos + 4, size), n));
                pos += 4 + size;
            }
            pages[0]++;
        }
        NativeInterface.releaseCursor(cursor);
        return rows;
    }

    static int outputColumns(long cursor) {
        ByteBuffer b = NativeInterface.cursorGetOutputSchema(cursor);
        return SchemaWriter.types(NativeMemory.bytes(b, 0, b.capacity())).length;
    }
}
