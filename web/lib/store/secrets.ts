// Secret texts in the operating system's credential store, by name (the host's credential commands).
import { invoke } from '$lib/host/core';

export function readSecret(name: string): Promise<string | null> {
	return invoke<string | null>('plugin:credentials|get', { name });
}

export function writeSecret(name: string, value: string): Promise<void> {
	return invoke<void>('plugin:credentials|set', { name, value });
}

export function deleteSecret(name: string): Promise<void> {
	return invoke<void>('plugin:credentials|delete', { name });
}
