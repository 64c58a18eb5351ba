import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.util.ArrayList;
import java.util.List;

// Native memory for the library's address arguments: direct buffers and
// their addresses (libmorvel_jni_test). Every buffer made here stays reachable
// until the process ends: a buffer whose only use left is the address in a
// native call could otherwise be collected, and its memory freed, during it.
final class NativeMemory {
    static {
        System.loadLibrary("morvel_jni_test");
    }

    private NativeMemory() {}

    static native long address(ByteBuffer direct);

    private static final List<ByteBuffer> KEPT = new ArrayList<>();

    static ByteBuffer allocate(int size) {
        ByteBuffer b = ByteBuffer.allocateDirect(size).order(ByteOrder.LITTLE_ENDIAN);
        synchronized (KEPT) {
            KEPT.add(b);
        }
        return b;
    }

    // A direct copy of the bytes; keep it reachable while its address is in use.
    static ByteBuffer of(byte[] bytes) {
        ByteBuffer b = allocate(Math.max(bytes.length, 1));
        b.put(bytes).flip();
        return b;
    }

    static byte[] bytes(ByteBuffer b, int offset, int length) {
        byte[] out = new byte[length];
        b.duplicate().position(offset).get(out, 0, length);
        return out;
    }
}
