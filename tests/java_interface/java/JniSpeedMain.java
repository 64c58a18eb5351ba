import static org.velmora.internal.columnar.NativeInterface.*;

import java.nio.ByteBuffer;
import java.nio.file.Path;

// Rows per second of upsert and processBatch from Java, one thread, ten-column
// rows (an INT32 key and nine INT64 values) as in the C++ tree upsert
// benchmark. Arguments: a work directory, and optionally the row count.
// Run by hand; not a test.
public final class JniSpeedMain {
    private JniSpeedMain() {}

    static final int VALUES = 9;
    static final int BATCH = 1000;

    static byte[] schema() {
        SchemaWriter w = new SchemaWriter().column("id", SchemaWriter.INT32, 0, false);
        for (int c = 0; c < VALUES; c++) {
            w.column("v" + c, SchemaWriter.INT64, SchemaWriter.NO_COLUMN, false);
        }
        return w.build();
    }

    static byte[] row(int id) {
        TupleWriter w = new TupleWriter().int32(id);
        for (int c = 0; c < VALUES; c++) {
            w.int64((long) id * (c + 1) * 1000003L);
        }
        return w.build();
    }

    static long partition(long s, int id) {
        ByteBuffer b = NativeMemory.of(schema());
        return createTablePartition("speed", s, 1, id, Fixture.addr(b), b.limit());
    }

    public static void main(String[] args) throws Exception {
        Fixture.work = Path.of(args[0]);
        int rows = args.length > 1 ? Integer.parseInt(args[1]) : 200000;
        ByteBuffer[] tuples = new ByteBuffer[rows];
        for (int id = 0; id < rows; id++) {
            tuples[id] = NativeMemory.of(row(id));
        }
        long[] addresses = new long[rows];
        for (int id = 0; id < rows; id++) {
            addresses[id] = Fixture.addr(tuples[id]);
        }
        ByteBuffer[] batches = new ByteBuffer[(rows + BATCH - 1) / BATCH];
        for (int b = 0; b < batches.length; b++) {
            BatchWriter w = new BatchWriter();
            for (int id = b * BATCH; id < Math.min(rows, (b + 1) * BATCH); id++) {
                w.record(BatchWriter.UPSERT, id, 0, row(id));
            }
            batches[b] = NativeMemory.of(w.build());
        }
        for (int round = 0; round < 3; round++) {
            long s = createStorage(Fixture.newRoot().toString());
            long p = partition(s, 1);
            long start = System.nanoTime();
            for (int id = 0; id < rows; id++) {
                upsert(p, 1, id, 0, addresses[id], tuples[id].limit());
            }
            double upsertSeconds = (System.nanoTime() - start) / 1e9;
            releaseTablePartition(p);

            long q = partition(s, 2);
            start = System.nanoTime();
            for (ByteBuffer b : batches) {
                processBatch(q, 1, Fixture.addr(b), b.limit());
            }
            double batchSeconds = (System.nanoTime() - start) / 1e9;
            releaseTablePartition(q);
            releaseStorage(s);
            System.out.printf("round %d: upsert %.0f rows/s, processBatch %.0f rows/s%n", round, rows / upsertSeconds,
                              rows / batchSeconds);
        }
    }
}
