// A private D-Bus session bus with an unlocked keyring on it, for the app's credential store. The keyring keeps its
// files in a temporary home of its own, so a sign-in stored by one launch of the app is there for the next launch
// in the same test file. Other stand-ins (notifications, status bar) can join it through `bus`.
import { spawn, type ChildProcess } from 'node:child_process';
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startSessionBus, type SessionBus } from '../session-bus';
import { WAIT_MS } from '../../support/waits';

export interface KeyringBus {
	/** Give these to the app: the bus address, and no accessibility bus. */
	env: Record<string, string>;
	bus: SessionBus;
	/** Stops the keyring's process where it is (it keeps its bus name and answers nothing), or lets it go on. */
	pause(): void;
	resume(): void;
	stop(): Promise<void>;
}

const sleep = (ms: number) => new Promise((done) => setTimeout(done, ms));

const ended = (child: ChildProcess) =>
	child.exitCode !== null || child.signalCode !== null
		? Promise.resolve()
		: new Promise<void>((done) => child.once('exit', () => done()));

export async function startKeyringBus(): Promise<KeyringBus> {
	const home = await mkdtemp(join(tmpdir(), 'kestrova-bus-'));
	const bus = await startSessionBus();
	const env = { DBUS_SESSION_BUS_ADDRESS: bus.address, NO_AT_BRIDGE: '1' };
	const keyring = spawn('gnome-keyring-daemon', ['--foreground', '--unlock', '--components=secrets'], {
		env: { ...process.env, ...env, HOME: home, XDG_DATA_HOME: join(home, 'data'), XDG_RUNTIME_DIR: home },
		stdio: ['pipe', 'ignore', 'ignore']
	});
	keyring.stdin!.end('test');
	const served = async () => (await bus.python("print(bus.name_has_owner('org.freedesktop.secrets'))")).trim() === 'True';
	for (let waited = 0; !(await served()); waited += 50) {
		if (waited > WAIT_MS || keyring.exitCode !== null) throw new Error('the keyring did not start');
		await sleep(50);
	}
	return {
		env,
		bus,
		pause: () => void keyring.kill('SIGSTOP'),
		resume: () => void keyring.kill('SIGCONT'),
		async stop() {
			keyring.kill('SIGCONT');
			keyring.kill();
			await ended(keyring);
			await bus.stop();
			await rm(home, { recursive: true, force: true });
		}
	};
}
