package org.velmora.internal.columnar;

import java.nio.ByteBuffer;

// The server's view of libmorvel: every native method, as the server declares it.
public final class NativeInterface {
    static {
        System.loadLibrary("morvel");
    }

    private NativeInterface() {}

    public static native void setLogger(Object logger, String level);

    public static native void resetLogger();

    public static native void setParameter(String name, String value);

    public static native long createStorage(String path);

    public static native void releaseStorage(long storageHandle);

    public static native void setLowWatermark(long storageHandle, long timestamp);

    public static native long getAllTablePartitions(long storageHandle);

    public static native ByteBuffer getTableSchema(long storageHandle, int tableId, int partitionId, long resPtr,
                                                  int resSize);

    public static native long createTablePartition(String name, long storageHandle, int tableId, int partitionId,
                                                   long bufPtr, int bufSize);

    public static native long getTablePartition(long storageHandle, int tableId, int partitionId);

    public static native void dropTablePartition(long storageHandle, int tableId, int partitionId);

    public static native void releaseTablePartition(long partHandle);

    public static native ByteBuffer readRow(long partHandle, long timestamp, long keyPtr, int keySize, long resPtr,
                                           int resSize);

    public static native void processBatch(long partHandle, long timestamp, long bufPtr, int bufSize);

    public static native void upsert(long partHandle, long timestamp, long rowidLsb, long rowidMsb, long bufPtr,
                                     int bufSize);

    public static native boolean remove(long partHandle, long timestamp, long rowidLsb, long rowidMsb, long bufPtr,
                                        int bufSize);

    public static native void doFullCompaction(long partHandle);

    public static native void addColumn(long partHandle, int typeId, String name, boolean nullable);

    public static native void dropColumn(long partHandle, String name);

    public static native void modifyColumnType(long partHandle, int typeId, String name, boolean nullable);

    public static native long createCursor(long partHandle, long timestamp, long[] projection);

    public static native long createAggregateCursor(long partHandle, long timestamp, long[] groupSet,
                                                    long[] aggregates);

    public static native void releaseCursor(long cursorHandle);

    public static native boolean cursorHasNextPage(long cursorHandle);

    public static native ByteBuffer cursorGetOutputSchema(long cursorHandle);

    public static native ByteBuffer cursorGatherTuples(long cursorHandle);

    public static native ByteBuffer getLastPersistedRow(long partitionHandle, long resPtr, int resSize);
}
