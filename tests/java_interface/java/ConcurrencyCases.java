import static org.velmora.internal.columnar.NativeInterface.*;

import java.nio.ByteBuffer;
import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.CountDownLatch;
import java.util.concurrent.atomic.AtomicReference;

// Several Java threads writing, reading and scanning one partition at once;
// every row a scan or read sees must be whole, and all of them are there at the end.
final class ConcurrencyCases {
    private ConcurrencyCases() {}

    static final int WRITERS = 4;
    static final int SCANNERS = 2;
    static final int ROWS = 300;

    static void run() throws Exception {
        JniTestMain.run("threads write and scan one partition at once", () -> {
            long s = createStorage(Fixture.newRoot().toString());
            long p = Fixture.createPartition(s, 1);
            CountDownLatch start = new CountDownLatch(1);
            AtomicReference<Throwable> failure = new AtomicReference<>();
            List<Thread> threads = new ArrayList<>();
            for (int w = 0; w < WRITERS; w++) {
                final int base = w * ROWS;
                threads.add(new Thread(() -> {
                    try {
                        start.await();
                        for (int id = base; id < base + ROWS; id++) {
                            if (id % 2 == 0) {
                                Fixture.upsert(p, 1, id, id * 3L, "w" + id);
                            } else {
                                Fixture.batch(p, 1, new BatchWriter()
                                    .record(BatchWriter.UPSERT, id, 0, Fixture.row(id, id * 3L, "w" + id)).build());
                            }
                            Fixture.expect(Fixture.row(id, id * 3L, "w" + id), Fixture.read(p, 1, id));
                        }
                    } catch (Throwable t) {
                        failure.compareAndSet(null, t);
                    }
                }));
            }
            for (int c = 0; c < SCANNERS; c++) {
                threads.add(new Thread(() -> {
                    try {
                        start.await();
                        for (int round = 0; round < 5; round++) {
                            for (byte[][] row : Fixture.scan(createCursor(p, 1, null), 3, new int[1])) {
                                long id = TupleWriter.integer(row[0]);
                                Fixture.expect(id * 3L, TupleWriter.integer(row[1]));
                                Fixture.expect("w" + id, TupleWriter.string(row[2]));
                            }
                        }
                    } catch (Throwable t) {
                        failure.compareAndSet(null, t);
                    }
                }));
            }
            for (Thread t : threads) {
                t.start();
            }
            start.countDown();
            for (Thread t : threads) {
                t.join();
            }
            if (failure.get() != null) {
                throw new AssertionError(failure.get());
            }
            Fixture.expect(WRITERS * ROWS, Fixture.scan(createCursor(p, 1, null), 3, new int[1]).size());
            releaseTablePartition(p);
            releaseStorage(s);
        });
    }
}
