// A local stand-in for the maker's asset host: the release description and the signed release archive that the
// start page's update check finds, over HTTPS with a certificate of the fakes' test authority.
import { execFile } from 'node:child_process';
import { mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import { createServer, type Server } from 'node:https';
import type { Socket } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { promisify } from 'node:util';
import type { TestAuthority } from '../../fakes/certs';
import { RELEASE_HOST, RELEASE_PORT } from './fake-settings';

const run = promisify(execFile);

export interface SignedArchive {
	archive: Buffer;
	/** Base64 of the minisign signature file's text, as a release description carries it. */
	signature: string;
}

/** A gzip tar archive holding one file, the new executable, signed with the test key. */
export async function signedArchive(content: string, secretKey: string): Promise<SignedArchive> {
	const dir = await mkdtemp(join(tmpdir(), 'kestrova-release-'));
	try {
		await writeFile(join(dir, 'kestrova-desktop-syncer'), content, { mode: 0o755 });
		const archiveFile = join(dir, 'release.tar.gz');
		await run('tar', ['-czf', archiveFile, '-C', dir, 'kestrova-desktop-syncer']);
		await run('minisign', ['-S', '-W', '-s', secretKey, '-m', archiveFile, '-t', 'test release']);
		const [archive, signatureText] = await Promise.all([readFile(archiveFile), readFile(`${archiveFile}.minisig`)]);
		return { archive, signature: signatureText.toString('base64') };
	} finally {
		await rm(dir, { recursive: true, force: true });
	}
}

/** The release description of `version` whose Linux archive is served at /release.tar.gz. */
export function releaseDescription(version: string, signature: string) {
	return {
		version,
		notes: 'A test release',
		pub_date: '2024-04-10T08:00:00Z',
		platforms: { 'linux-x86_64': { url: `https://${RELEASE_HOST}/release.tar.gz`, signature } }
	};
}

export interface Answer {
	status: number;
	body?: Buffer | object;
	/** Wait this long before answering. */
	delayMs?: number;
	/** Never answer: the connection stays open and silent until the server closes. */
	hold?: boolean;
	/** Answer only once this has settled (and `delayMs` later). */
	after?: Promise<void>;
}

export interface ReleaseServer {
	/** The paths asked for, in order. */
	requests: string[];
	/** Answers a request for `path`; the n-th request for that path has the number n (from 1). */
	answer: (path: string, n: number) => Answer;
	close(): Promise<void>;
}

export async function startReleaseServer(authority: TestAuthority): Promise<ReleaseServer> {
	const certificate = await authority.issue([RELEASE_HOST.split(':')[0]!]);
	const sockets = new Set<Socket>();
	const release: ReleaseServer = {
		requests: [],
		answer: () => ({ status: 404 }),
		close: () =>
			new Promise<void>((done) => {
				for (const socket of sockets) socket.destroy();
				server.close(() => done());
			})
	};
	const server: Server = createServer(certificate, (request, response) => {
		const path = request.url ?? '/';
		release.requests.push(path);
		const { status, body, delayMs = 0, hold = false, after = Promise.resolve() } = release.answer(
			path,
			release.requests.filter((p) => p === path).length
		);
		if (hold) return;
		void after.then(() => setTimeout(() => {
			const bytes = body === undefined ? Buffer.alloc(0) : Buffer.isBuffer(body) ? body : Buffer.from(JSON.stringify(body));
			response.writeHead(status, { 'content-length': bytes.length });
			response.end(bytes);
		}, delayMs));
	});
	server.on('connection', (socket: Socket) => {
		sockets.add(socket);
		socket.on('close', () => sockets.delete(socket));
	});
	await new Promise<void>((done, fail) => {
		server.once('error', fail);
		server.listen(RELEASE_PORT, '127.0.0.1', () => done());
	});
	return release;
}
