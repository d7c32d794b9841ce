// A private D-Bus session bus with an unlocked keyring on it, for the app's credential store. The keyring keeps its
// files in a temporary home of its own, so a sign-in stored by one launch of the app is there for the next launch
// in the same test file.
import { execFile, spawn, type ChildProcess } from 'node:child_process';
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

export interface KeyringBus {
	/** Give these to the app: the bus address, and no accessibility bus. */
	env: Record<string, string>;
	stop(): Promise<void>;
}

function firstLine(child: ChildProcess): Promise<string> {
	return new Promise((done, fail) => {
		let text = '';
		child.stdout!.on('data', (chunk: Buffer) => {
			text += chunk.toString();
			const end = text.indexOf('\n');
			if (end >= 0) done(text.slice(0, end).trim());
		});
		child.once('exit', (code) => fail(new Error(`${child.spawnfile} ended with ${code}`)));
	});
}

const sleep = (ms: number) => new Promise((done) => setTimeout(done, ms));

/** Whether a name has an owner on the bus. */
function served(env: Record<string, string>, name: string): Promise<boolean> {
	const args = ['--print-reply', '--dest=org.freedesktop.DBus', '/org/freedesktop/DBus', 'org.freedesktop.DBus.NameHasOwner', `string:${name}`];
	return new Promise((done) =>
		execFile('dbus-send', ['--session', ...args], { env: { ...process.env, ...env } }, (error, stdout) =>
			done(!error && /boolean true/.test(stdout))
		)
	);
}

const ended = (child: ChildProcess) =>
	child.exitCode !== null || child.signalCode !== null
		? Promise.resolve()
		: new Promise<void>((done) => child.once('exit', () => done()));

export async function startKeyringBus(): Promise<KeyringBus> {
	const home = await mkdtemp(join(tmpdir(), 'kestrova-bus-'));
	const bus = spawn('dbus-daemon', ['--session', '--nofork', '--print-address=1'], { stdio: ['ignore', 'pipe', 'ignore'] });
	const address = await firstLine(bus);
	const env = { DBUS_SESSION_BUS_ADDRESS: address, NO_AT_BRIDGE: '1' };
	const keyring = spawn('gnome-keyring-daemon', ['--foreground', '--unlock', '--components=secrets'], {
		env: { ...process.env, ...env, HOME: home, XDG_DATA_HOME: join(home, 'data'), XDG_RUNTIME_DIR: home },
		stdio: ['pipe', 'ignore', 'ignore']
	});
	keyring.stdin!.end('test');
	for (let waited = 0; !(await served(env, 'org.freedesktop.secrets')); waited += 50) {
		if (waited > 10_000 || keyring.exitCode !== null) throw new Error('the keyring did not start');
		await sleep(50);
	}
	return {
		env,
		async stop() {
			for (const child of [keyring, bus]) {
				child.kill();
				await ended(child);
			}
			await rm(home, { recursive: true, force: true });
		}
	};
}
