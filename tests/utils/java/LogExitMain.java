// Leaves the Java sink up, then ends the process: with System.exit ("exit") or by
// returning from main ("return"), while the sink is delivering a long backlog
// ("busy") or waiting for work ("idle"). The process must end promptly.
public final class LogExitMain {
    public static void main(String[] args) throws InterruptedException {
        RecordingLogger slow = new RecordingLogger() {
            @Override
            public void info(String message, Object[] a) {
                try {
                    Thread.sleep(1);
                } catch (InterruptedException e) {
                    Thread.currentThread().interrupt();
                }
                super.info(message, a);
            }
        };
        LogNative.setup(slow, LogNative.INFO);
        final boolean busy = args[1].equals("busy");
        for (int i = 0; i < (busy ? 100000 : 1); i++) {
            LogNative.log(LogNative.INFO, ("message " + i).getBytes(java.nio.charset.StandardCharsets.UTF_8));
        }
        while (!busy && slow.calls().isEmpty()) {
            Thread.sleep(1);
        }
        System.out.println("ending by " + args[0] + " while " + args[1]);
        if (args[0].equals("exit")) {
            System.exit(0);
        }
    }
}
