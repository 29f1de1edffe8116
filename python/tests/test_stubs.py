"""The type stubs declare what the package has, with the same signatures."""
import ast
import inspect
import os

import melody


def stub_tree():
    path = os.path.join(os.path.dirname(melody.__file__), "__init__.pyi")
    with open(path, encoding="utf-8") as stub:
        return ast.parse(stub.read())


def stub_parameters(function):
    """(name, kind, default) of each parameter of a stub's function."""
    arguments = function.args
    positional = [(a.arg, "POSITIONAL_OR_KEYWORD") for a in arguments.args]
    keyword = [(a.arg, "KEYWORD_ONLY") for a in arguments.kwonlyargs]
    defaults = [None] * (len(positional) - len(arguments.defaults)) + arguments.defaults
    values = [ast.literal_eval(d) if d is not None else inspect.Parameter.empty
              for d in defaults + arguments.kw_defaults]
    return [(name, kind, value) for (name, kind), value in zip(positional + keyword, values)]


def test_every_public_name_is_in_the_stubs_with_its_signature():
    tree = stub_tree()
    declared = {node.target.id for node in tree.body if isinstance(node, ast.AnnAssign)}
    functions = {node.name: node for node in tree.body if isinstance(node, ast.FunctionDef)}
    classes = {node.name for node in tree.body if isinstance(node, ast.ClassDef)}
    assert set(melody.__all__) == declared | set(functions) | classes
    for name, function in functions.items():
        signature = inspect.signature(getattr(melody, name))
        actual = [(p.name, p.kind.name, p.default) for p in signature.parameters.values()]
        assert actual == stub_parameters(function), name


def test_the_package_is_marked_as_typed():
    assert os.path.isfile(os.path.join(os.path.dirname(melody.__file__), "py.typed"))


def test_dir_shows_the_packages_names_and_not_the_modules_it_uses():
    names = dir(melody)
    assert set(melody.__all__) <= set(names)
    for used in ("np", "os", "re", "math", "numbers", "operator", "warnings", "NamedTuple",
                 "_melody"):
        assert used not in names


def test_a_scores_repr_counts_its_notes_instead_of_printing_them():
    score = melody.read_score(b"C 4 1\n" * 5000)
    text = repr(score)
    assert text == ("Score(notes=<5000 notes>, length=55125000, dropped_percussion=0, "
                    "dropped_out_of_range=0, rate=44100, origins=None, "
                    "dropped_above_nyquist=0)"), text
